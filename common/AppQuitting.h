#pragma once

/// The restart flag: the application object's property "APPISQUITTING" (false when unset).
/// When it is set as the event loop ends, the program starts itself again.
bool IsAppQuitting();
void SetAppQuitting(bool quitting);
