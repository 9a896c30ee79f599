// The skins unit of the frame, in the library with forms.
#include "Skins.h"

namespace Quorl {

void registerSkins() {
    ::Skins::RegisterSkins();
}
void unregisterSkins() {
    ::Skins::UnregisterSkins();
}

} // namespace Quorl
