#pragma once

// The waits between attempts to reach the broker: the first wait, doubled
// after each failed attempt, never longer than the last (1, 2, 4, ... 32, 60,
// 60 s). A connection the broker accepted starts the sequence again.
class ReconnectBackoff {
public:
    static constexpr int defaultFirstMs = 1000;
    static constexpr int defaultLastMs = 60 * 1000;

    explicit ReconnectBackoff(int firstMs = defaultFirstMs, int lastMs = defaultLastMs);

    // The wait before the next attempt; the one after it is twice as long.
    int next();
    void reset() { m_nextMs = m_firstMs; }

private:
    int m_firstMs;
    int m_lastMs;
    int m_nextMs;
};
