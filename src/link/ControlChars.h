#pragma once

// Control characters of the bus protocol, by their ASCII names.
namespace ControlChars {
constexpr char SOH = 1;
constexpr char STX = 2;
constexpr char ETX = 3;
constexpr char ENQ = 5;
constexpr char LF = 10;
constexpr char CR = 13;
constexpr char NAK = 21;
constexpr char ESC = 27;
} // namespace ControlChars
