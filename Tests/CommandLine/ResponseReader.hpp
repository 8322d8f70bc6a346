#pragma once

// Reads a served process's newline-delimited answers until the one with the given integer id has
// come; answers read on the way are kept for later calls. The poll bound only guards against a hung
// child: it is as long as a test may run, since a sanitized server on a loaded machine can take minutes
// over an answer that is on its way. An error answered with a null id (a line the server could not
// read as a request) ends the wait at once: the request it stands for has no id to be answered under.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvane::test {

struct ResponseReader {
    int fd = -1;
    std::string pending;
    std::map<int, nlohmann::json> responses;
    // Messages without an id (notifications), in arrival order.
    std::vector<nlohmann::json> notifications;
    // Errors answered with a null id, in arrival order.
    std::vector<nlohmann::json> unreadRequests;

    std::optional<nlohmann::json> response(int id) {
        const std::size_t unreadBefore = unreadRequests.size();
        while (!responses.contains(id)) {
            if (unreadRequests.size() > unreadBefore) return std::nullopt;
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 300000) <= 0) return std::nullopt;
            char buffer[65536];
            auto n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                auto message = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
                pending.erase(0, end + 1);
                if (message.is_object() && message.contains("id") && message["id"].is_number_integer())
                    responses[message["id"].get<int>()] = message;
                else if (message.is_object() && !message.contains("id"))
                    notifications.push_back(message);
                else if (message.is_object() && message["id"].is_null() && message.contains("error"))
                    unreadRequests.push_back(message);
            }
        }
        return responses[id];
    }
};

} // namespace corvane::test
