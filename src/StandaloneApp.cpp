// The Standalone's application (Linux): JUCE's own, juce::StandaloneFilterApp, which keeps the
// plug-in's state in its settings file when its window is closed or the system asks it to quit,
// and which here also quits that way when it is sent SIGINT, SIGTERM or SIGHUP. JUCE alone saves
// nothing then: its message loop answers SIGINT with a plain quit (the settings file is written
// without the plug-in's state) and nothing answers SIGTERM or SIGHUP (the process dies, status 143
// or 129), so a profile learnt in the Standalone was lost when it was ended from a terminal, by
// a session manager, or when the terminal it was started from was closed (or its ssh session
// ended).
//
// The handler does only what is safe in a signal handler: it writes a byte into a pipe. The
// message loop polls the pipe's other end, and on the message thread the byte becomes JUCE's own
// quit request, systemRequestedQuit(): the plug-in's state saved into the settings, open dialogs
// closed, the application quit; shutdown() writes the settings file and the exit status is 0.
//
// The Standalone target is built with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1, so that JUCE's
// wrapper defines no application of its own and creates this one (juce_CreateApplication below).
// In this file alone the switch is off, so that JUCE's source defines its application class, used
// here unchanged: nothing of JUCE's is copied.

#include <juce_core/system/juce_TargetPlatform.h>

#if ! (JUCE_LINUX || JUCE_BSD)
 #error "The Standalone's own application is for Linux (cmake/QxPlugin.cmake)"
#endif

#undef JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
#define JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP 0
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterApp.cpp>
#undef JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
#define JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP 1

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace
{
// The pipe's write end while the handler is installed, -1 otherwise. The handler only reads it.
std::atomic<int> quitRequestPipe { -1 };
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads the pipe's descriptor");

void requestQuitFromSignal (int)
{
    // write() is async-signal-safe; the end is non-blocking, and a full pipe already holds a
    // request. errno is left as the interrupted code had it.
    const int savedErrno = errno;
    const int fd = quitRequestPipe.load();
    if (fd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = savedErrno;
}

class QxStandaloneApp final : public juce::StandaloneFilterApp
{
public:
    // The message manager exists by now (the framework makes it before the application), and
    // with it the framework's own SIGINT handler, which is replaced here.
    QxStandaloneApp() { installQuitSignals(); }

    ~QxStandaloneApp() override { removeQuitSignals(); }

    void shutdown() override
    {
        // The handlers stay until the settings file is written: a signal meanwhile only puts a
        // byte into the pipe, which nothing reads any more.
        juce::StandaloneFilterApp::shutdown();
        removeQuitSignals();
    }

private:
    static constexpr int quitSignals[] = { SIGINT, SIGTERM, SIGHUP };

    void installQuitSignals()
    {
        if (::pipe2 (pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
            return; // the framework's behaviour stays

        juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int fd) {
            char bytes[64];
            while (::read (fd, bytes, sizeof (bytes)) > 0)
            {
            }
            systemRequestedQuit();
        }, POLLIN);
        callbackRegistered = true;

        quitRequestPipe.store (pipeEnds[1]);

        struct sigaction action {};
        action.sa_handler = requestQuitFromSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size (quitSignals); ++i)
            installed[i] = ::sigaction (quitSignals[i], &action, &previous[i]) == 0;
    }

    void removeQuitSignals()
    {
        for (size_t i = 0; i < std::size (quitSignals); ++i)
            if (std::exchange (installed[i], false))
                ::sigaction (quitSignals[i], &previous[i], nullptr);

        quitRequestPipe.store (-1);

        // The pipe itself stays open until the process ends: a handler already running on
        // another thread may still write into it, and must not meet a closed or reused descriptor.
        if (std::exchange (callbackRegistered, false))
            juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    }

    int pipeEnds[2] { -1, -1 };
    bool callbackRegistered = false;
    bool installed[std::size (quitSignals)] {};
    struct sigaction previous[std::size (quitSignals)] {};
};
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (QxStandaloneApp)
