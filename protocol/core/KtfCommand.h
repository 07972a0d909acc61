#pragma once
// The command bytes of KTF messages that the program tells apart. They sit
// below the message families: every family's message is read from and
// written back as a KTF message (IMessage::toVelmBuf).
#include <cstdint>

namespace Velmora::KtfCommand {

constexpr uint8_t Reboot = 0x11;
// NMEA 2000 carriers. 0x92-0x94 carry the PGN in bytes 3-5; 0x92 and 0x93
// the source in byte 7; 0x93 a device time; 0xD0 is a reassembled message.
constexpr uint8_t N2k90 = 0x90;
constexpr uint8_t N2k91 = 0x91;
constexpr uint8_t N2kWithSource = 0x92;
constexpr uint8_t N2kWithTime = 0x93;
constexpr uint8_t N2kToSend = 0x94;
constexpr uint8_t N2kReassembled = 0xD0;
// Raw CAN packets: a 16-bit time, the 29-bit identifier and up to 8 data bytes.
constexpr uint8_t CanPacket = 0x95;
constexpr uint8_t CanPacket96 = 0x96;
// An NMEA 0183 sentence, and a further frame the log reader accepts.
constexpr uint8_t N183Sentence = 0x9D;
constexpr uint8_t Frame9E = 0x9E;
// JXC commands and responses (see ktf/Jxc.h for which are which).
constexpr uint8_t JxcResponse = 0xA0;
constexpr uint8_t JxcCommand = 0xA1;
constexpr uint8_t JxcDebugResponse = 0xA2;
constexpr uint8_t JxcProgramResponse = 0xA3;
constexpr uint8_t JxcProgramCommand = 0xA4;
constexpr uint8_t JxcBootBResponse = 0xA5;
constexpr uint8_t JxcBootBCommand = 0xA6;
constexpr uint8_t JxcBootCResponse = 0xA7;
constexpr uint8_t JxcBootCCommand = 0xA8;
constexpr uint8_t MdtControl = 0xA9;
constexpr uint8_t MdtDataBlock = 0xC0;
constexpr uint8_t FileTransfer = 0xC1;

} // namespace Velmora::KtfCommand
