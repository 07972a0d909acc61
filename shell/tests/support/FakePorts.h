#pragma once
// Recording stand-ins for the ports, for the tests alone: they keep what
// they were asked and answer from a script, so that tests drive dialogs and
// settings without a window.
#include "shell/Ports.h"

#include <deque>
#include <mutex>

namespace Velmora::Shell {

// Settings held in memory. Sections nest with '/' like the real store.
class MemorySettings : public ISettings {
public:
    std::optional<std::string> readString(const std::string& section, const std::string& key) override;
    void writeString(const std::string& section, const std::string& key, const std::string& value) override;
    void removeSection(const std::string& section) override;
    void sync() override { ++syncs; }

    // "section/key" -> value.
    std::map<std::string, std::string> values;
    int syncs = 0;
};

class FakeMessageBox : public IMessageBox {
public:
    struct Shown {
        std::string text;
        MessageIcon icon;
        MessageButtons buttons;
    };

    // Answers from `answers` in order; when they run out, Ok for an Ok box
    // and `defaultYesNo` for a question.
    MessageAnswer show(const std::string& text, MessageIcon icon, MessageButtons buttons) override;

    std::vector<Shown> shown;
    std::deque<MessageAnswer> answers;
    MessageAnswer defaultYesNo = MessageAnswer::No;
};

class FakeFileDialogs : public IFileDialogs {
public:
    enum class Kind { Open, OpenMultiple, Save };
    struct Asked {
        Kind kind;
        FileDialogRequest request;
    };

    std::optional<std::string> openFile(const FileDialogRequest& request) override;
    std::vector<std::string> openFiles(const FileDialogRequest& request) override;
    std::optional<std::string> saveFile(const FileDialogRequest& request) override;

    std::vector<Asked> asked;
    // Each dialog takes the next entry; an empty entry, or none left, is Cancel.
    std::deque<std::vector<std::string>> answers;

private:
    std::vector<std::string> next();
};

class FakeDesktop : public IDesktop {
public:
    bool openPath(const std::string& path) override;
    bool startNewInstance() override;
    std::string applicationDirectory() override { return directory; }

    std::vector<std::string> opened;
    int instancesStarted = 0;
    bool succeed = true;
    std::string directory = "/opt/velmora";
};

class FakeProcessInfo : public IProcessInfo {
public:
    std::uint32_t processId() override { return id; }
    bool memoryCounters(MemoryCounters& out) override;

    std::uint32_t id = 4242;
    bool readable = true;
    MemoryCounters counters;
};

class FakeBeep : public IBeep {
public:
    void beep() override { ++count; }
    int count = 0;
};

class FakeVersionSource : public IVersionSource {
public:
    bool read(const std::string& path, VersionResource& out) override;
    std::uint16_t userLanguage() override { return language; }
    std::string programPath() override { return path; }

    // Resources by file path.
    std::map<std::string, VersionResource> files;
    std::uint16_t language = 0x0409;
    std::string path = "/opt/velmora/velmora";
};

// A clock that moves only when told to. Thread-safe.
class FakeClock : public IClock {
public:
    std::uint64_t steadyMillis() override;
    std::tm localTime() override;

    void advance(std::uint64_t ms);
    void setLocalTime(const std::tm& time);

private:
    std::mutex mutex;
    std::uint64_t millis = 0;
    std::tm local {};
};

// Puts a fresh set of these fakes in place as the installed ports.
void installFakePorts();

} // namespace Velmora::Shell
