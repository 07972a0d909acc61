#pragma once
// Interfaces of the decoded message classes (NMEA 2000 and NMEA 0183).
#include "grid/IGrid.h"
#include "protocol/core/VelmBuf.h"

#include <memory>
#include <string>

namespace Velmora {

class IMessage {
public:
    virtual ~IMessage() = default;
    // Text that tells one data source's messages of a kind apart.
    virtual std::string key() = 0;
    // The message again as an unframed KTF message.
    virtual std::shared_ptr<VelmBuf> toVelmBuf() = 0;
};

class IMessageObject : public IMessage {
public:
    // A new grid showing this message, with its shared-from-this link set.
    virtual GridPtr makeGridAdapter() = 0;
};

} // namespace Velmora
