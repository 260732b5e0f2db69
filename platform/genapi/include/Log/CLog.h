// Logging service of the GenICam base layer: named log4cpp categories.
#pragma once

#include <Base/GCString.h>

#include <log4cpp/Category.hh>

namespace GenICam_3_4 {

class CLog {
public:
    // The log4cpp category of that name (created on first use, never null).
    static log4cpp::Category* GetLogger(const gcstring& LoggerName);
    // The root category.
    static log4cpp::Category& GetRootLogger();
    // True when at least one appender is attached on the way to the root.
    static bool Exist(const gcstring& LoggerName);
};

using CLogHelper = CLog;

} // namespace GenICam_3_4
