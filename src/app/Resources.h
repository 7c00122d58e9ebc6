#pragma once

namespace kalnor::app {

/// Makes the program's built-in pictures (the application icon) available; safe to call often.
void InitResources();

}  // namespace kalnor::app
