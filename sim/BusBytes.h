#pragma once

// Bytes with a meaning on the bus, by their ASCII names.
namespace BusBytes {
constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ENQ = 0x05;
constexpr char LF = 0x0A;
constexpr char CR = 0x0D;
constexpr char NAK = 0x15;
constexpr char ESC = 0x1B;
} // namespace BusBytes
