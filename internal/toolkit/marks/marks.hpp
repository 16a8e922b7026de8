// Start-up phase marks: named moments on the way to the first frames (display connected, context
// current, first text shaped, ...), for measuring where start-up time goes.
//
// In every shipped program Mark() is an empty function: marks cost one call and record
// nothing. The benchmark build of vell links bench/startup/marks_recorder.cpp, whose strong
// definition replaces the weak empty one here and writes each mark to stderr.
#pragma once

namespace vell::toolkit::marks {

// `phase` is a string literal naming the moment; safe to call from any thread, any number
// of times.
void Mark(const char* phase);

}  // namespace vell::toolkit::marks
