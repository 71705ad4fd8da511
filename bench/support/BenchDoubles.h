#pragma once

// Stand-ins for the console's outward interfaces, shared by the benchmarks.

#include "link/Prompter.h"
#include "link/SerialPort.h"
#include "monitor/Beeper.h"

#include <QByteArray>
#include <QFile>

// A port that is always open and takes every byte; benchmarks override what
// they drive (input, output, the event kind).
class OpenSerialPort : public SerialPort {
public:
    void setCommPort(int) override {}
    void setSettings(const QByteArray&) override {}
    void setSThreshold(int) override {}
    void setRThreshold(int) override {}
    void setInputLen(int) override {}
    bool portOpen() const override { return true; }
    bool setPortOpen(bool) override { return true; }
    QString errorText() const override { return {}; }
    void setRTSEnable(bool) override {}
    bool output(char) override { return true; }
    QByteArray input() override { return {}; }
    int commEvent() const override { return Receive; }
};

// Hands out prepared bytes one at a time, as the port does on each receive event.
class ScriptedBytesPort : public OpenSerialPort {
public:
    void load(const QByteArray& bytes)
    {
        m_bytes = bytes;
        m_next = 0;
    }
    QByteArray input() override
    {
        return m_next < m_bytes.size() ? m_bytes.mid(m_next++, 1) : QByteArray();
    }

private:
    QByteArray m_bytes;
    qsizetype m_next = 0;
};

// Answers every question the same way and shows nothing.
class AnsweringPrompter : public Prompter {
public:
    explicit AnsweringPrompter(bool answer = false) : m_answer(answer) {}
    bool askYesNo(const QString&, const QString&, Icon) override { return m_answer; }
    void showMessage(const QString&, const QString&) override {}

private:
    bool m_answer;
};

class SilentBeeper : public Beeper {
public:
    void beep() override {}
};

// A memory figure of this process from /proc/self/status, in KiB ("VmRSS:",
// "VmHWM:"); 0 where the file is missing.
inline qint64 processStatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}
