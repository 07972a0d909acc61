#pragma once
// The few services the shell asks of the desktop and the operating system,
// each behind a small interface so that shell logic runs in tests with
// recording fakes. The desktop program installs the real ones
// (shell/qt/QtPorts.h) at start-up; a port used before it is installed ends
// the program with a message naming it, as no stand-in could answer for the
// user.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Velmora::Shell {

// ---- Settings ----

// Named sections of keys, as the program's registry hive held them. Numbers
// are stored as unsigned 32-bit values (DWORDs).
class ISettings {
public:
    virtual ~ISettings() = default;
    virtual std::optional<std::string> readString(const std::string& section, const std::string& key) = 0;
    virtual void writeString(const std::string& section, const std::string& key, const std::string& value) = 0;
    // Removes the section with every key and section below it.
    virtual void removeSection(const std::string& section) = 0;
    virtual void sync() = 0;

    // A missing value, or one that is not an unsigned 32-bit number, reads as
    // the fallback.
    std::uint32_t readUInt(const std::string& section, const std::string& key, std::uint32_t fallback);
    void writeUInt(const std::string& section, const std::string& key, std::uint32_t value);
};

// ---- Message boxes ----

enum class MessageIcon { Information, Warning, Error, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Modal; the text may hold "\r\n" line ends.
    virtual MessageAnswer show(const std::string& text, MessageIcon icon, MessageButtons buttons) = 0;
};

// ---- File dialogs ----

struct FileDialogRequest {
    std::string title;
    // Filters in the pipe-separated form "Label|*.a;*.b|...||".
    std::string filter;
    std::string defaultExtension;  // without the dot
    std::string initialName;       // a name with wildcards only selects a filter
    std::string initialDirectory;
    bool confirmOverwrite = true;  // save dialogs only
};

class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    virtual std::optional<std::string> openFile(const FileDialogRequest& request) = 0;
    // Empty when cancelled.
    virtual std::vector<std::string> openFiles(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> saveFile(const FileDialogRequest& request) = 0;
};

// ---- The desktop ----

class IDesktop {
public:
    virtual ~IDesktop() = default;
    // Opens a file or folder with the user's default program.
    virtual bool openPath(const std::string& path) = 0;
    // Starts a new instance of the program (the caller then closes this one).
    virtual bool startNewInstance() = 0;
    // The folder that holds the program's executable.
    virtual std::string applicationDirectory() = 0;
};

// ---- Process information ----

// The memory figures of the running process, in bytes (counts for faults).
// Figures the platform does not keep are 0.
struct MemoryCounters {
    std::uint64_t pageFaultCount = 0;
    std::uint64_t peakWorkingSetSize = 0;
    std::uint64_t workingSetSize = 0;
    std::uint64_t quotaPeakPagedPoolUsage = 0;
    std::uint64_t quotaPagedPoolUsage = 0;
    std::uint64_t quotaPeakNonPagedPoolUsage = 0;
    std::uint64_t quotaNonPagedPoolUsage = 0;
    std::uint64_t pagefileUsage = 0;
    std::uint64_t peakPagefileUsage = 0;
};

class IProcessInfo {
public:
    virtual ~IProcessInfo() = default;
    virtual std::uint32_t processId() = 0;
    // False when the figures cannot be read.
    virtual bool memoryCounters(MemoryCounters& out) = 0;
};

// ---- Beep ----

class IBeep {
public:
    virtual ~IBeep() = default;
    // The warning sound of a refused key.
    virtual void beep() = 0;
};

// ---- Version information ----

// The version resource of a program file: the fixed numbers, the list of
// (language, code page) translations and the string table entries by their
// full path ("\\StringFileInfo\\040904E4\\FileVersion").
struct VersionResource {
    // Present when the file carries the fixed part; its size must be 52 bytes.
    std::optional<std::vector<std::uint8_t>> fixedInfo;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
    std::map<std::string, std::string> strings;
};

class IVersionSource {
public:
    virtual ~IVersionSource() = default;
    // False when the file has no version information or cannot be read.
    virtual bool read(const std::string& path, VersionResource& out) = 0;
    virtual std::uint16_t userLanguage() = 0;
    // The path of the running program.
    virtual std::string programPath() = 0;
};

// ---- Clock ----

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds of a clock that never steps back.
    virtual std::uint64_t steadyMillis() = 0;
    // The local calendar time now.
    virtual std::tm localTime() = 0;
};

// ---- The installed ports ----

// Ends the program: the named port was used before one was installed.
[[noreturn]] void portNotInstalled(const char* name);

// One installed port, used through -> or *. Using it while empty is a
// programming error, never a silent no-op: it ends the program naming the port.
template <class Service>
class Port {
public:
    explicit Port(const char* name) : name(name) {}
    Port& operator=(std::shared_ptr<Service> installed)
    {
        service = std::move(installed);
        return *this;
    }

    Service& operator*() const
    {
        if (!service)
            portNotInstalled(name);
        return *service;
    }
    Service* operator->() const { return &**this; }
    // The installed service, or null.
    Service* get() const { return service.get(); }
    explicit operator bool() const { return service != nullptr; }

private:
    const char* name;
    std::shared_ptr<Service> service;
};

struct Ports {
    Port<ISettings> settings {"settings"};
    Port<IMessageBox> messageBox {"message box"};
    Port<IFileDialogs> fileDialogs {"file dialogs"};
    Port<IDesktop> desktop {"desktop"};
    Port<IProcessInfo> processInfo {"process information"};
    Port<IBeep> beep {"beep"};
    Port<IVersionSource> versionSource {"version information"};
    Port<IClock> clock {"clock"};
};

// The ports in use, none installed when the process starts. Install them on
// the UI thread before any window exists; the ports themselves may be called
// from the UI thread only, except the process information and the clock.
Ports& ports();

} // namespace Velmora::Shell
