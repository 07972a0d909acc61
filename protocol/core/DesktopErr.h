#pragma once
// The program's exception and its failure codes.
#include <stdexcept>
#include <string>

namespace Velmora {

// The program's exception: a negative code, a message and where it arose.
class DesktopErr : public std::runtime_error {
public:
    DesktopErr(int code, const std::string& message);
    DesktopErr(int code, const std::string& message, const std::string& context);
    DesktopErr(int code, const std::string& message, const std::string& context, int line);
    DesktopErr(const DesktopErr&) = default;
    ~DesktopErr() override;

    int code;
    std::string message;
    std::string context;
    int line;
};

// Program-wide failure codes; 0 is success.
namespace ErrCode {
constexpr int Generic = -1;
constexpr int TextTooShort = -2;
constexpr int FileTooLarge = -180;
constexpr int EmptyOrUnrecognised = -193;
constexpr int CouldNotOpen = -198;
constexpr int UserCancelled = -485;
constexpr int BadTextForm = -496;
constexpr int JxcPayloadTooLarge = -1076;
constexpr int JxcResponseError = -1077;
constexpr int BadFieldType = -1080;
constexpr int KtfLengthMismatch = -1097;
constexpr int NotN2kCarrier = -1099;
constexpr int NotExpectedJxcResponse = -1137;
constexpr int JxcLengthMismatch = -1140;
constexpr int CipherBadInput = -1386;
constexpr int JxcResponseTooShort = -1387;
constexpr int BufferTooLarge = -1388;
constexpr int ValueDoesNotFit = -1389;
constexpr int NoStorage = -1394;
constexpr int OutOfRange = -1396;
constexpr int OutputTooSmall = -1397;
constexpr int BufferFull = -1398;
constexpr int ProgrammingError = -1998;
constexpr int ResultFailed = -2199;
constexpr int BadEotMdtDataSize = -2594;
constexpr int TransferIdMismatch = -2596;
constexpr int ChannelIdMismatch = -2597;
constexpr int BadTransferredDataSize = -2599;
} // namespace ErrCode

// The description of a code; no code carries one.
std::string errorCodeDescription(int code);

// Throws a programming-error style DesktopErr whose text carries the line.
[[noreturn]] void throwDesktopErr(const char* context, int line, int code);

} // namespace Velmora
