#pragma once

// The named event: a one-shot signal from the daemon to the desktop application, carried
// as the event's name through the FIFO "/tmp/fifoDaemonDorvel" that all names share.
//
// The waiting side (Wait) creates the FIFO, blocks until a writer opens it, reads one
// message, removes the FIFO and answers whether the message was its own name. The
// signalling side (Set) writes the name and its NUL byte when someone waits, and nothing
// otherwise; the event "Varnick_Close_Event" also asks every running "Quenlar Dorvel"
// application to quit.
//
// Internal to the library: neither the classes nor their factory are exported. Defined in
// MacNamedEvent.cpp.
//
// Concurrency: at most one Wait may be pending at a time, across all processes and names
// (a second Wait replaces the FIFO under the first). Set never blocks.

#include "SystemUtils.h"

namespace Quenlar {
namespace SystemUtils {

class NamedEvent : public SystemObject {
public:
    // Delivers the name to a pending Wait, if any.
    virtual void Set() = 0;
    // Blocks until some writer opens the FIFO (there is no timeout); true when the message
    // read is this event's name.
    virtual bool Wait() = 0;

    // A new named event, or null (logged) when the name is null or longer than 255 bytes,
    // or the object cannot be allocated. Touches no file.
    static NamedEvent* CreateNamedSystemEvent(const char* name);

protected:
    NamedEvent() = default;
    ~NamedEvent() = default;
};

// True when `count` bytes read from the FIFO are the message of the event `name`: the text up
// to the first NUL, which must lie among the bytes read, equals the name byte for byte.
// Nothing read (count 0) or a failed read (count < 0) is no message; bytes past the NUL (a
// second writer's message) do not count. Never reads past `count` bytes of `bytes`.
//   ("Ev\0", 3, "Ev") => true   ("Ev", 2, "Ev") => false   ("Ev\0Other", 9, "Ev") => true
bool IsMessageFor(const char* bytes, long count, const char* name);

class MacPlatformNamedEvent : public NamedEvent {
public:
    // Copies at most 255 bytes of the name, so that its NUL always fits the field.
    explicit MacPlatformNamedEvent(const char* name);
    void* GetNativeHandle() override;
    void Release() override;
    void Set() override;
    bool Wait() override;
    virtual ~MacPlatformNamedEvent();

    // Asks every running application named "Quenlar Dorvel" to terminate; waits for none.
    void CloseRunningDorvel();

    static constexpr unsigned int kFieldSize = 256;

private:
    char m_eventName[kFieldSize];
    char m_fifoPath[kFieldSize];
};

} // namespace SystemUtils
} // namespace Quenlar
