#pragma once

#include "PatternContext.h"

#include <QByteArray>

class QRandomGenerator;

// Expands a line pattern. Placeholders:
//   {n} counter from 1     {a} address, two digits
//   {time} unit clock hh:mm:ss     {date} unit clock dd/mm/yy
//   {temp} temperature, one decimal     {r} random 0..99
//   {pick:A|B|C} a random choice     {cycle:A|B} by counter, in turn
// Unknown placeholders stay as written. Control bytes become "?", so no line
// can carry a frame end or a line end of its own.
namespace TextPattern {
QByteArray expand(const QByteArray& pattern, const PatternContext& context,
                  QRandomGenerator& random);
QByteArray helpText();
} // namespace TextPattern
