#pragma once
// Component ownership as the forms and data modules rely on it: an owner frees the components it owns,
// whatever their visual parent, the newest first. A component freed on its own leaves its owner's list.

#include "rtl/QuorlExport.h"
#include <cstddef>
#include <string>
#include <vector>

namespace rtl {

class QUORL_API TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return m_owner; }
    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    int ComponentCount() const { return int(m_components.size()); }
    // The owned component at index (creation order).
    TComponent* Components(int index) const { return m_components.at(std::size_t(index)); }
    // The owned component of that name (ASCII letters compared without case), null when there is none.
    TComponent* FindComponent(const std::string& name) const;

    // Takes `component` over from its current owner.
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

protected:
    // Frees the owned components, the newest first. The destructor does it last; a subclass whose owned
    // components depend on something it tears down itself calls it first.
    void DestroyComponents();

private:
    TComponent* m_owner = nullptr;
    std::string m_name;
    std::vector<TComponent*> m_components;
};

} // namespace rtl
