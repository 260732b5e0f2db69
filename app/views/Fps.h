// Frame-rate bookkeeping of the viewers: the start time of the current
// measuring interval (Interval) and a rate with its frame count (Fps).
#pragma once

#include <QMetaType>

#include <chrono>
#include <cstdint>

class Interval {
public:
    Interval() : m_start(std::chrono::steady_clock::now()) {}
    virtual ~Interval() = default;

    void restart() { m_start = std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point start() const { return m_start; }
    void setStart(std::chrono::steady_clock::time_point start) { m_start = start; }
    // Whole milliseconds since the start.
    int64_t elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

struct Fps {
    double fps = 0.0;
    double count = 0.0;
    Interval interval;
};

Q_DECLARE_METATYPE(Fps)
