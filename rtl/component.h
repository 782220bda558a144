// Component base: a name and an owner that frees what it owns.
#pragma once

#include <string>
#include <vector>

namespace rtl {

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::u16string& Name() const { return FName; }
    void SetName(const std::u16string& name) { FName = name; }
    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }

private:
    TComponent* FOwner;
    std::u16string FName;
    std::vector<TComponent*> FComponents;
};

}  // namespace rtl
