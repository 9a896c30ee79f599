/*
 * Keeps the owner tree of components: construction with an owner joins its list, InsertComponent
 * moves a component between owners, and destruction frees the owned components newest first before
 * leaving the owner's list.
 */
#include "rtl/Component.h"

#include "rtl/CharClass.h"

#include <algorithm>

namespace rtl {

TComponent::TComponent(TComponent* owner) {
    if (owner)
        owner->InsertComponent(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (m_owner)
        m_owner->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
    // Newest first; each owned component takes itself off the list while it is destroyed.
    while (!m_components.empty()) {
        TComponent* last = m_components.back();
        m_components.pop_back();
        // With the owner cleared first, the destructor of last skips RemoveComponent on this list,
        // which no longer holds it.
        last->m_owner = nullptr;
        delete last;
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty())
        return nullptr;
    for (TComponent* c : m_components)
        if (EqualsNoCaseAscii(c->m_name, name))
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
    // Inserting into the current owner does nothing, so a component is never listed twice.
    if (!component || component->m_owner == this)
        return;
    if (component->m_owner)
        component->m_owner->RemoveComponent(component);
    m_components.push_back(component);
    component->m_owner = this;
}

void TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find(m_components.begin(), m_components.end(), component);
    if (it == m_components.end())
        return;
    m_components.erase(it);
    component->m_owner = nullptr;
}

} // namespace rtl
