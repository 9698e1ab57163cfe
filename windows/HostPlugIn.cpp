// The object that the host receives from CreatePlugIn in the Windows build.
//
// The host is built with the Microsoft compiler and calls the plug-in through
// that compiler's layout of a class with virtual functions: the object's first
// word points to a table with one entry per virtual function in declaration
// order, the virtual destructor being a single "scalar deleting destructor"
// that takes a flags word (bit 0: free the memory too) and returns this; every
// entry is __thiscall (this in ECX, arguments on the stack, callee pops).
// g++ gives a virtual destructor two entries, so cPlugIn itself cannot be
// handed over. The host gets this adaptor instead: its table is built by hand
// from four __thiscall functions, each forwarding to the cPlugIn it owns.
// Both objects are made and freed here, with this library's allocator.
#include <new>

#include "plugin/PlugIn.h"

// g++ warns that __thiscall is meant for member functions, yet applies it to
// plain functions as documented (this in ECX, callee pops); plain functions
// are what a hand-built table holds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"

namespace {

struct cHostPlugIn;

struct cHostTable {
    cHostPlugIn*(__thiscall* deletingDestructor)(cHostPlugIn* self, unsigned int flags);  // slot 0
    int(__thiscall* queryType)(cHostPlugIn* self);                                        // slot 1
    const char*(__thiscall* queryTitle)(cHostPlugIn* self);                               // slot 2
    int(__thiscall* runExport)(cHostPlugIn* self, msModel* model);                        // slot 3
};

struct cHostPlugIn {
    const cHostTable* table;  // the first word, where the host looks for the table
    cPlugIn* plugIn;
};

constexpr unsigned int kDeleteFreesMemory = 1;

cHostPlugIn* __thiscall HostDeletingDestructor(cHostPlugIn* self, unsigned int flags) noexcept {
    delete self->plugIn;
    self->plugIn = nullptr;
    if (flags & kDeleteFreesMemory) ::operator delete(self);
    return self;
}

int __thiscall HostQueryType(cHostPlugIn* self) noexcept { return self->plugIn->QueryType(); }

const char* __thiscall HostQueryTitle(cHostPlugIn* self) noexcept { return self->plugIn->QueryTitle(); }

// cPlugIn::RunExport catches everything; noexcept makes sure that nothing
// unwinds into the host's frames.
int __thiscall HostRunExport(cHostPlugIn* self, msModel* model) noexcept { return self->plugIn->RunExport(model); }

constexpr cHostTable kHostTable = {HostDeletingDestructor, HostQueryType, HostQueryTitle, HostRunExport};

}  // namespace

#pragma GCC diagnostic pop

// The library's one export (msY3DExporter.def), cdecl and undecorated: a new
// object for the host, or null when none can be made.
extern "C" void* CreatePlugIn() noexcept {
    void* memory = ::operator new(sizeof(cHostPlugIn), std::nothrow);
    if (memory == nullptr) return nullptr;
    cPlugIn* plugIn = new (std::nothrow) cPlugIn;
    if (plugIn == nullptr) {
        ::operator delete(memory);
        return nullptr;
    }
    return new (memory) cHostPlugIn{&kHostTable, plugIn};
}
