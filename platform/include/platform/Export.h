#pragma once
// Symbols of the platform library that modules and plug-ins call.
#define ZPLAT_API __attribute__((visibility("default")))
// The Windows calling convention has no meaning here; kept so exports read
// as their contracts do.
#define ZV_STDCALL
// Marks an exported function of a module's contract.
#define ZV_EXPORT extern "C" __attribute__((visibility("default")))
