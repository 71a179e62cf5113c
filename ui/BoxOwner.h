#pragma once
#include <cstdint>

// Whose box it is. The first three put it over the active window: Heading
// also shows the caption as a bold heading in the text, NoClose greys the
// Close button. Any other value is a window of the caller's (BoxOwnedBy); a
// window's handle is never 0, 1 or 2.
enum class TBoxOwner : intptr_t { Heading = 0, Active = 1, NoClose = 2 };

inline TBoxOwner BoxOwnedBy(void* window) {
  return static_cast<TBoxOwner>(reinterpret_cast<intptr_t>(window));
}
inline bool IsOwnerWindow(TBoxOwner owner) {
  return owner != TBoxOwner::Heading && owner != TBoxOwner::Active && owner != TBoxOwner::NoClose;
}
