// The skins unit of the frame in the Qt-free core: there are no forms to skin.
namespace Quorl {

void registerSkins() {}
void unregisterSkins() {}

} // namespace Quorl
