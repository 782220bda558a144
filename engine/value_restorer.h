// A scope guard that sets a value for its lifetime and puts the old one back on every way out.
#pragma once

namespace zipengine {

template <typename T>
class TValueRestorer {
public:
    TValueRestorer(T& target, T value) : FTarget(target), FSaved(target) { FTarget = value; }
    ~TValueRestorer() { FTarget = FSaved; }
    TValueRestorer(const TValueRestorer&) = delete;
    TValueRestorer& operator=(const TValueRestorer&) = delete;

private:
    T& FTarget;
    T FSaved;
};

}  // namespace zipengine
