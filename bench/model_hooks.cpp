#include "bench/model_hooks.h"

#include <vector>

namespace varokey::bench {

namespace {

// Filled by static objects before main(); a function-local list so that it exists before
// the first of them registers.
std::vector<ModelHook>& hooks()
{
    static std::vector<ModelHook> registered;
    return registered;
}

}  // namespace

bool Register_ModelHook(const ModelHook& hook)
{
    hooks().push_back(hook);
    return true;
}

const ModelHook* Find_ModelHook(std::string_view backend)
{
    for (const ModelHook& hook : hooks()) {
        if (backend == hook.backend)
            return &hook;
    }
    return nullptr;
}

}  // namespace varokey::bench
