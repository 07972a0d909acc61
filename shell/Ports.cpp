#include "shell/Ports.h"

#include <charconv>

#include "shell/FakePorts.h"

namespace Velmora::Shell {

std::uint32_t ISettings::readUInt(const std::string& section, const std::string& key, std::uint32_t fallback)
{
    const std::optional<std::string> text = readString(section, key);
    if (!text || text->empty())
        return fallback;
    std::uint32_t value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end)
        return fallback;
    return value;
}

void ISettings::writeUInt(const std::string& section, const std::string& key, std::uint32_t value)
{
    writeString(section, key, std::to_string(value));
}

namespace {
Ports fakePorts()
{
    Ports p;
    p.settings = std::make_shared<MemorySettings>();
    p.messageBox = std::make_shared<FakeMessageBox>();
    p.fileDialogs = std::make_shared<FakeFileDialogs>();
    p.desktop = std::make_shared<FakeDesktop>();
    p.processInfo = std::make_shared<FakeProcessInfo>();
    p.beep = std::make_shared<FakeBeep>();
    p.versionSource = std::make_shared<FakeVersionSource>();
    p.clock = std::make_shared<FakeClock>();
    return p;
}
} // namespace

Ports& ports()
{
    static Ports installed = fakePorts();
    return installed;
}

void installFakePorts() { ports() = fakePorts(); }

} // namespace Velmora::Shell
