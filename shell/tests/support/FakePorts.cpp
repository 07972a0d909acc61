/*
 * In-memory fakes for the shell's ports. Each one records what it was asked and answers from
 * queued or configured values, so a test can set answers up front and inspect calls afterwards.
 * installFakePorts() replaces each of the eight entries of the shared Ports with a fresh fake,
 * which drops anything an earlier test recorded.
 */
#include "shell/tests/support/FakePorts.h"

namespace Velmora::Shell {

namespace {
// Settings live in one flat map keyed "section/key".
std::string joined(const std::string& section, const std::string& key) { return section + "/" + key; }
} // namespace

std::optional<std::string> MemorySettings::readString(const std::string& section, const std::string& key)
{
    auto it = values.find(joined(section, key));
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

void MemorySettings::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    values[joined(section, key)] = value;
}

void MemorySettings::removeSection(const std::string& section)
{
    // The slash in the prefix keeps section "A" from removing keys of a section "AB".
    const std::string prefix = section + "/";
    for (auto it = values.begin(); it != values.end();) {
        if (it->first.compare(0, prefix.size(), prefix) == 0)
            it = values.erase(it);
        else
            ++it;
    }
}

MessageAnswer FakeMessageBox::show(const std::string& text, MessageIcon icon, MessageButtons buttons)
{
    // Every call is recorded before answering, so the recorded list also counts calls made after
    // the queue runs out.
    shown.push_back({text, icon, buttons});
    if (!answers.empty()) {
        MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // With no queued answer, an Ok box gets Ok and any other box gets defaultYesNo.
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : defaultYesNo;
}

std::vector<std::string> FakeFileDialogs::next()
{
    // An empty queue gives an empty list, which openFile() and saveFile() turn into no path, the
    // same as a cancel.
    if (answers.empty())
        return {};
    std::vector<std::string> a = std::move(answers.front());
    answers.pop_front();
    return a;
}

std::optional<std::string> FakeFileDialogs::openFile(const FileDialogRequest& request)
{
    asked.push_back({Kind::Open, request});
    auto a = next();
    if (a.empty())
        return std::nullopt;
    // Only the first path of the queued list is used.
    return a.front();
}

std::vector<std::string> FakeFileDialogs::openFiles(const FileDialogRequest& request)
{
    asked.push_back({Kind::OpenMultiple, request});
    // The whole queued list is returned as the chosen files, possibly empty.
    return next();
}

std::optional<std::string> FakeFileDialogs::saveFile(const FileDialogRequest& request)
{
    asked.push_back({Kind::Save, request});
    auto a = next();
    if (a.empty())
        return std::nullopt;
    return a.front();
}

bool FakeDesktop::openPath(const std::string& path)
{
    opened.push_back(path);
    return succeed;
}

bool FakeDesktop::startNewInstance()
{
    ++instancesStarted;
    return succeed;
}

bool FakeProcessInfo::memoryCounters(MemoryCounters& out)
{
    if (!readable)
        return false;
    out = counters;
    return true;
}

bool FakeVersionSource::read(const std::string& path, VersionResource& out)
{
    auto it = files.find(path);
    if (it == files.end())
        return false;
    out = it->second;
    return true;
}

std::uint64_t FakeClock::steadyMillis()
{
    // The lock guards `millis` and `local`, since the clock may be read and advanced from
    // different threads.
    std::lock_guard lock(mutex);
    return millis;
}

std::tm FakeClock::localTime()
{
    std::lock_guard lock(mutex);
    return local;
}

void FakeClock::advance(std::uint64_t ms)
{
    std::lock_guard lock(mutex);
    millis += ms;
}

void FakeClock::setLocalTime(const std::tm& time)
{
    std::lock_guard lock(mutex);
    local = time;
}

void installFakePorts()
{
    // ports() hands out one shared object, so the fakes installed here are what the code under
    // test sees.
    Ports& p = ports();
    p.settings = std::make_shared<MemorySettings>();
    p.messageBox = std::make_shared<FakeMessageBox>();
    p.fileDialogs = std::make_shared<FakeFileDialogs>();
    p.desktop = std::make_shared<FakeDesktop>();
    p.processInfo = std::make_shared<FakeProcessInfo>();
    p.beep = std::make_shared<FakeBeep>();
    p.versionSource = std::make_shared<FakeVersionSource>();
    p.clock = std::make_shared<FakeClock>();
}

} // namespace Velmora::Shell
