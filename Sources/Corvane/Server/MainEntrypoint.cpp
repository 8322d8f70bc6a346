#include "Corvane/Server/MainEntrypoint.hpp"

#include "Corvane/Server/CommandLine/CommandLineRouter.hpp"
#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"
#include "Corvane/Server/CommandLine/QualificationHook.hpp"
#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Server/LogicProServer.hpp"
#include "Corvane/Server/PackagedProfile.hpp"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvane {

namespace TerminationSignals {

namespace {

// The one waiting thread and what it runs. Never destroyed: the thread waits for the life of the process.
struct Hub {
    std::mutex mutex;
    std::condition_variable changed;
    sigset_t signals{};
    std::thread thread;
    std::function<void()> handler;
    bool released = false;
    bool handling = false;
};

Hub& hub() {
    static auto* instance = new Hub();
    return *instance;
}

void applyDefaultAction(int number) {
    std::signal(number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(number);
}

void waitLoop() {
    pthread_setname_np(pthread_self(), "corvane.signal");
    auto& h = hub();
    for (;;) {
        int number = 0;
        if (sigwait(&h.signals, &number) != 0)
            continue;
        std::function<void()> handler;
        {
            // A signal before the handler is installed waits here for it.
            std::unique_lock lock(h.mutex);
            h.changed.wait(lock, [&] { return h.handler || h.released; });
            handler = h.handler;
            h.handling = static_cast<bool>(handler);
        }
        if (!handler) {
            applyDefaultAction(number);
            continue;
        }
        handler(); // ends the process
        std::lock_guard guard(h.mutex);
        h.handling = false;
        h.changed.notify_all();
    }
}

} // namespace

void take() {
    auto& h = hub();
    std::lock_guard guard(h.mutex);
    if (!h.thread.joinable()) {
        sigemptyset(&h.signals);
        sigaddset(&h.signals, SIGTERM);
        sigaddset(&h.signals, SIGINT);
    }
    // Blocked before the waiting thread starts, so that it and every later thread inherit the mask.
    pthread_sigmask(SIG_BLOCK, &h.signals, nullptr);
    if (!h.thread.joinable())
        h.thread = std::thread(waitLoop);
}

void install(std::function<void()> handler) {
    auto& h = hub();
    {
        std::lock_guard guard(h.mutex);
        h.handler = std::move(handler);
        h.released = false;
    }
    h.changed.notify_all();
}

void release() {
    auto& h = hub();
    std::unique_lock lock(h.mutex);
    // Once a handler runs, the process ends there and never comes back to its entry.
    h.changed.wait(lock, [&] { return !h.handling; });
    h.handler = nullptr;
    h.released = true;
    h.changed.notify_all();
}

} // namespace TerminationSignals

void leaveProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

void waitForGracefulShutdown(const std::shared_ptr<ServerStarting>& server, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::promise<void>>();
    auto stopped = done->get_future();
    // The stop runs on a thread of its own so that this one keeps time; the process ends here either way.
    std::thread stopper([server, done] {
        server->stop();
        done->set_value();
    });
    if (stopped.wait_for(timeout) != std::future_status::ready) {
        Log::error("Shutdown timeout exceeded \u2014 exiting without confirmed cleanup", "main");
        leaveProcess(1); // the unfinished stop is abandoned with the process
    }
    stopper.join();
    Log::info("Server stopped \u2014 graceful shutdown complete", "main");
    leaveProcess(0);
}

int runServerMode(const CommandLineEnvironment& environment) {
    // The termination signals are taken by one waiting thread (the signal queue); every thread made
    // from here on inherits the blocked mask, so no other thread is interrupted by them. The program's
    // entry takes them earlier still, when it knows it will serve.
    TerminationSignals::take();
    std::signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<ServerStarting> server = environment.makeServer ? environment.makeServer() : nullptr;
    if (!server) {
        TerminationSignals::release();
        Log::error("Server failed: no server could be built", "main");
        return 1;
    }
    TerminationSignals::install([server] { waitForGracefulShutdown(server, std::chrono::seconds(3)); });

    auto started = server->start();
    TerminationSignals::release();
    if (!started) {
        Log::error("Server failed: " + started.error(), "main");
        return 1;
    }
    return 0;
}

std::expected<void, std::string> runPackagedProtocolTest() {
    // A termination signal stops serving as in server mode: the frame being written is finished, never
    // cut by the signal's default action.
    TerminationSignals::take();
    // A client that closes its end must fail a write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    auto server = makeProductionServer(true);
    TerminationSignals::install([server] { waitForGracefulShutdown(server, std::chrono::seconds(3)); });
    auto served = server->serveProtocolTest();
    TerminationSignals::release();
    return served;
}

int runPackagedCompanion(const std::vector<std::string>& arguments, const TextWriter& writeStandardOutput,
                         const TextWriter& writeStandardError, const FallbackRunner& fallback,
                         const CommandLineEnvironment& environment,
                         const std::function<std::expected<void, std::string>()>& serveProtocolTest) {
    std::vector<std::string> rest;
    if (!arguments.empty())
        rest.assign(arguments.begin() + 1, arguments.end());
    using List = std::vector<std::string>;
    if (rest == List{"--version"} || rest == List{"-V"}) {
        writeStandardOutput(std::string(corvaneServerVersion) + "\n");
        return 0;
    }
    if (rest == List{"--orvo-package-info"}) {
        auto document = packageIdentityDocument();
        if (!document) {
            writeStandardError("Could not encode package identity.\n");
            return 1;
        }
        writeStandardOutput(*document + "\n");
        return 0;
    }
    if (rest == List{"--orvo-protocol-test"}) {
        auto served = serveProtocolTest ? serveProtocolTest() : runPackagedProtocolTest();
        if (!served) {
            writeStandardError("Package protocol test failed: " + served.error() + "\n");
            return 1;
        }
        return 0;
    }
    if (rest.empty())
        return fallback(environment);
    writeStandardError("Unsupported packaged companion arguments.\n");
    return 1;
}

int runCommandLineFromProcess(const CommandLineEnvironment& environment) {
    CommandLineEnvironment completed = environment;
    completed.arguments = {environment.arguments.empty() ? std::string("Corvane") : environment.arguments.front()};
    completed.environment.clear();
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals != std::string_view::npos)
            completed.environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    completed.stdoutIsTerminal = [] { return ::isatty(1) == 1; };
    if (!completed.runQualification)
        completed.runQualification = liveQualificationHook();
    return runCommandLineMode(completed);
}

namespace CorvaneMain {

CommandLineEnvironment makeEnvironment(const std::vector<std::string>& arguments) {
    CommandLineEnvironment environment;
    environment.arguments = arguments;
    environment.checkPermissions = unavailablePermissionCheck();
    environment.makeServer = []() -> std::shared_ptr<ServerStarting> { return makeProductionServer(false); };
    environment.makeApprovalStore = []() -> std::shared_ptr<ManualValidationStoring> {
        return std::make_shared<ManualValidationStore>(ManualValidationStore::defaultFileURL());
    };
    environment.doctor = unavailableDoctorService();
    environment.lifecycle = unavailableLifecycleService();
    environment.stdoutIsTerminal = [] { return ::isatty(1) == 1; };
    environment.runQualification = liveQualificationHook();
    environment.writeStandardOutput = writeToStandardOutput;
    environment.writeStandardError = writeToStandardError;
    environment.probes = InterfaceProbeRuntime::withoutInterface();
    environment.runServerMode = runServerMode;
    return environment;
}

int defaultRunner(const std::vector<std::string>& arguments) {
    auto environment = makeEnvironment(arguments);
    return runPackagedCompanion(arguments, environment.writeStandardOutput, environment.writeStandardError,
                                runCommandLineFromProcess, environment);
}

int exitCode(const std::vector<std::string>& arguments, const Runner& runner) {
    return static_cast<std::int32_t>(runner(arguments));
}

} // namespace CorvaneMain
} // namespace corvane
