// The reference-counted factory: factory information, one class in its three
// forms (plain, extended, UTF-16), and instance creation by class id.

#include "sorn/framework/vst3/factory.h"

#include <mutex>

#include "class_id.h"
#include "component.h"
#include "strings.h"
#include "unknown.h"

namespace sorn::framework::vst3 {
namespace {

using namespace Steinberg;

// COM-style objects are destroyed by their own release(), never through an
// interface pointer, so the interfaces' missing virtual destructors are moot.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Factory final : public IPluginFactory3 {
public:
    // Keeps a reference to description, not a copy, so the description must outlive the factory.
    // The class id is converted once here; the class info calls and createInstance all use that
    // form.
    explicit Factory(const PluginDescription& description)
        : description_(description),
          class_id_(class_id_in_memory(description.identity().vst3_class_id)) {}

    tresult PLUGIN_API queryInterface(const TUID query_iid, void** obj) override {
        if (obj == nullptr) {
            return kInvalidArgument;
        }
        // The factory interfaces form a single inheritance chain, so the conversion to FUnknown is
        // unambiguous and can be answered directly.
        if (answer<IPluginFactory3>(query_iid, IPluginFactory3::iid, this, obj) ||
            answer<IPluginFactory2>(query_iid, IPluginFactory2::iid, this, obj) ||
            answer<IPluginFactory>(query_iid, IPluginFactory::iid, this, obj) ||
            answer<FUnknown>(query_iid, FUnknown::iid, this, obj)) {
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // addRef and release are defined after the class because they use the mutex and the shared
    // pointer declared there.
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;
    // For plugin_factory, which already holds the factory mutex.
    void retain_locked() noexcept { ++count_; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) {
            return kInvalidArgument;
        }
        const PluginIdentity& id = description_.identity();
        *info = PFactoryInfo();
        // The struct was reset just before, so a field not set here holds its default rather than
        // whatever the host passed in.
        copy_utf8(info->vendor, id.vendor);
        copy_utf8(info->url, id.url);
        copy_utf8(info->email, id.email);
        info->flags = static_cast<int32>(id.vst3_factory_flags);
        return kResultOk;
    }

    // With one class, 0 is the only index the class info calls accept.
    int32 PLUGIN_API countClasses() override { return 1; }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
        if (info == nullptr || index != 0) {
            return kInvalidArgument;
        }
        const PluginIdentity& id = description_.identity();
        *info = PClassInfo();
        copy_tuid(info->cid, class_id_);
        info->cardinality = PClassInfo::kManyInstances;
        copy_utf8(info->category, id.vst3_category);
        copy_utf8(info->name, id.name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
        if (info == nullptr || index != 0) {
            return kInvalidArgument;
        }
        const PluginIdentity& id = description_.identity();
        *info = PClassInfo2();
        copy_tuid(info->cid, class_id_);
        info->cardinality = PClassInfo::kManyInstances;
        copy_utf8(info->category, id.vst3_category);
        copy_utf8(info->name, id.name);
        info->classFlags = id.vst3_class_flags;
        copy_utf8(info->subCategories, id.vst3_subcategories);
        copy_utf8(info->vendor, id.vendor);
        copy_utf8(info->version, id.version);
        copy_utf8(info->sdkVersion, id.vst3_sdk_version);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        if (info == nullptr || index != 0) {
            return kInvalidArgument;
        }
        const PluginIdentity& id = description_.identity();
        *info = PClassInfoW();
        copy_tuid(info->cid, class_id_);
        info->cardinality = PClassInfo::kManyInstances;
        // Category and subcategories stay 8-bit in this form too; the name, vendor and version
        // texts are converted to UTF-16.
        copy_utf8(info->category, id.vst3_category);
        copy_utf16(info->name, id.name);
        info->classFlags = id.vst3_class_flags;
        copy_utf8(info->subCategories, id.vst3_subcategories);
        copy_utf16(info->vendor, id.vendor);
        copy_utf16(info->version, id.version);
        copy_utf16(info->sdkVersion, id.vst3_sdk_version);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(FIDString cid, FIDString class_iid, void** obj) override {
        if (obj == nullptr) {
            return kInvalidArgument;
        }
        *obj = nullptr;
        // Despite its string type, cid is compared as raw id bytes, not as text. The output is
        // already null here, so a refusal leaves the host with a null pointer.
        if (cid == nullptr || class_iid == nullptr ||
            !tuid_equals(reinterpret_cast<const char*>(cid), class_id_)) {
            return kNoInterface;
        }
        FUnknown* instance = create_component(description_);
        // Creation gives one reference and a successful query adds the host's, so the release
        // below takes the count from 2 to 1. If the interface is refused, it goes from 1 to 0 and
        // the component is destroyed.
        const tresult result = instance->queryInterface(class_iid, obj);
        instance->release();  // the host's reference, if any, is the one left
        return result;
    }

    // Nothing the plug-in does depends on the host's context.
    tresult PLUGIN_API setHostContext(FUnknown* /*context*/) override { return kResultOk; }

private:
    const PluginDescription& description_;
    const std::array<char, 16> class_id_;
    // Guarded by factory_mutex. Starts at 1 for the caller whose request created the factory, so
    // plugin_factory retains only on later requests.
    uint32 count_ = 1;
};
#pragma GCC diagnostic pop

// The factory is shared by every GetPluginFactory call until the last
// reference goes; the mutex makes the last release and a new request agree.
std::mutex factory_mutex;
// Holds no reference of its own. It is null when no factory exists, and is read and changed under
// factory_mutex.
Factory* factory_instance = nullptr;

uint32 PLUGIN_API Factory::addRef() {
    const std::lock_guard lock(factory_mutex);
    return ++count_;
}

uint32 PLUGIN_API Factory::release() {
    std::unique_lock lock(factory_mutex);
    // Counting down and clearing the pointer happen under one lock; otherwise plugin_factory could
    // retain a factory whose count had just reached zero.
    const uint32 left = --count_;
    if (left == 0) {
        factory_instance = nullptr;
        // With the pointer cleared, no new request can find this object, so the lock can be given
        // up before the delete. left is a local and outlives it.
        lock.unlock();
        delete this;
    }
    return left;
}

}  // namespace

IPluginFactory* plugin_factory(const PluginDescription& description) {
    const std::lock_guard lock(factory_mutex);
    // The description is used only when a factory has to be built. While one exists, callers get
    // that one, and after its last release the next call builds another.
    if (factory_instance == nullptr) {
        factory_instance = new Factory(description);
    } else {
        // addRef would lock the mutex a second time on the same thread, which std::mutex does not
        // allow.
        factory_instance->retain_locked();
    }
    return factory_instance;
}

}  // namespace sorn::framework::vst3
