#include <cstdio>

// Placeholder entry until the program entry lands.
int main() {
    std::puts("3.18.0");
    return 0;
}
