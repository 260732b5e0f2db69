// Small services of the GenICam base layer.
#pragma once

#include <Base/GCString.h>

namespace GenICam_3_4 {

// Replaces every "$(NAME)" in Buffer by the value of the environment variable
// NAME. Raises RuntimeException when a named variable is not set, or when a
// reference is not closed. With ReplaceBlankBy20 blanks become "%20".
void ReplaceEnvironmentVariables(gcstring& Buffer, bool ReplaceBlankBy20 = false);

// True and the value when the variable is set.
bool GetValueOfEnvironmentVariable(const gcstring& VariableName, gcstring& VariableContent);
bool DoesEnvironmentVariableExist(const gcstring& VariableName);

} // namespace GenICam_3_4
