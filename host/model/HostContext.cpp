/*
 * Holds the state that one host's object model shares, and publishes its COM classes. The folder
 * picker draws from a FIFO of scripted answers before any interactive picker, command bars are
 * made on first use, and MAPIUtils objects are tracked by raw pointer while they are registered.
 * registerClasses and registerApplication offer class factories through CoRegisterClassObject and
 * RegisterActiveObject and record each cookie, so that revokeClasses, which the destructor also
 * calls, can withdraw them all.
 */
#include "host/model/HostContext.h"

#include "host/model/CommandBars.h"
#include "host/model/SafeItems.h"

#include "lib/Outlook.h"

#include <algorithm>
#include <functional>

namespace mailhost {

namespace {

// The class object of one safe-item class, made inside the host.
class ModelClassFactory final : public ComObject<IClassFactory> {
public:
    using Maker = std::function<ComPtr<IUnknown>()>;
    // Each CreateInstance runs the maker and asks its result for the requested interface; the
    // factory keeps no object of its own between calls.
    explicit ModelClassFactory(Maker maker) : m_maker(std::move(maker)) {}

    // A null out pointer gives E_POINTER; otherwise *object is cleared before the aggregation
    // check, so CLASS_E_NOAGGREGATION and a failed QueryInterface both leave it null.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        ComPtr<IUnknown> created = m_maker();
        // The local ComPtr drops the maker's reference on return and QueryInterface adds the
        // caller's, so a new object with no other owner is released when the iid is not supported.
        return created->QueryInterface(iid, object);
    }
    // Locks are accepted and ignored; the classes stay registered until revokeClasses whatever
    // LockServer is told.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    Maker m_maker;
};

} // namespace

HostContext::HostContext(std::unique_ptr<MaildirStore> store) : m_store(std::move(store)) {}

// Withdraws every registration still recorded, so COM keeps no factory of this context after it is
// destroyed.
HostContext::~HostContext() {
    revokeClasses();
}

void HostContext::queuePickAnswer(std::optional<std::string> folderEntryId) {
    m_pickAnswers.push_back(std::move(folderEntryId));
}

// Answers leave in the order they were queued; with none queued the result is nullopt, the same
// value a cancelled pick gives.
std::optional<std::string> HostContext::takePickAnswer() {
    if (m_pickAnswers.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> answer = std::move(m_pickAnswers.front());
    m_pickAnswers.pop_front();
    return answer;
}

// Queued answers win even when a picker is set; with no queued answer and no picker,
// takePickAnswer yields nullopt, meaning cancelled.
std::optional<std::string> HostContext::pickFolder() {
    if (hasPickAnswer() || !m_folderPicker) {
        return takePickAnswer();
    }
    // The picker may run an event loop; it must not be taken away meanwhile.
    const FolderPicker picker = m_folderPicker;
    return picker();
}

// For a store whose root is /data/mail this gives /data/mail/mailhost/commandbars.
std::string HostContext::commandBarFile() const {
    return m_store->root() + "/mailhost/commandbars";
}

// Made on the first call and kept for the context's life, so every caller shares one
// CommandBarsObject; the returned raw pointer adds no reference.
CommandBarsObject* HostContext::commandBars() {
    if (!m_commandBars) {
        m_commandBars = MakeComObject<CommandBarsObject>(commandBarFile());
    }
    return m_commandBars.Get();
}

// Stores a raw pointer and takes no reference, so each object must call removeMapiUtils before it
// is destroyed. A pointer added twice is stored twice, and std::erase in removeMapiUtils drops
// every copy.
void HostContext::addMapiUtils(MapiUtilsObject* utils) {
    m_mapiUtils.push_back(utils);
}

void HostContext::removeMapiUtils(MapiUtilsObject* utils) {
    std::erase(m_mapiUtils, utils);
}

// Each ComPtr in the copy takes a reference, so the caller can use the snapshot even if an object
// removes itself from the list meanwhile.
std::vector<ComPtr<MapiUtilsObject>> HostContext::mapiUtils() const {
    return std::vector<ComPtr<MapiUtilsObject>>(m_mapiUtils.begin(), m_mapiUtils.end());
}

bool HostContext::registerClasses(std::string* error) {
    // The factories hold a weak reference: the context owns their
    // registration, not the other way round.
    std::weak_ptr<HostContext> weak = weak_from_this();
    // Each call locks the weak pointer anew; once the context is gone, context() gives an empty
    // shared_ptr, and that is what a newly made object receives.
    auto context = [weak] { return weak.lock(); };
    struct Class {
        const CLSID* clsid;
        ModelClassFactory::Maker maker;
    };
    const Class classes[] = {
        {&CLSID_SafeMailItem,
         [context] {
             return ComPtr<IUnknown>(
                 static_cast<ISafeMailItem*>(MakeComObject<SafeMailItemObject>(context()).Get()));
         }},
        {&CLSID_SafeContactItem,
         [context] {
             return ComPtr<IUnknown>(static_cast<ISafeContactItem*>(
                 MakeComObject<SafeContactItemObject>(context()).Get()));
         }},
        {&CLSID_MAPIUtils,
         [context] {
             return ComPtr<IUnknown>(
                 static_cast<IMAPIUtils*>(MakeComObject<MapiUtilsObject>(context()).Get()));
         }},
    };
    // Registration stops at the first failure and calls revokeClasses, which also withdraws any
    // registrations recorded earlier, including the application's, so a failed call leaves none of
    // this context's classes offered.
    for (const Class& c : classes) {
        ComPtr<ModelClassFactory> factory = MakeComObject<ModelClassFactory>(c.maker);
        DWORD cookie = 0;
        // REGCLS_MULTIPLEUSE lets one factory serve every creation request, and
        // CLSCTX_INPROC_SERVER offers these classes only within this process.
        HRESULT hr = CoRegisterClassObject(*c.clsid, factory.Get(), CLSCTX_INPROC_SERVER,
                                           REGCLS_MULTIPLEUSE, &cookie);
        if (FAILED(hr)) {
            if (error != nullptr) {
                *error = "cannot offer the safe-item classes: " + HResultHex(hr);
            }
            revokeClasses();
            return false;
        }
        m_classCookies.push_back(cookie);
    }
    return true;
}

bool HostContext::registerApplication(IUnknown* application, std::string* error) {
    // The factory hands the same application object to every creator, which gives the
    // single-instance behaviour; the ComPtr captured by the lambda keeps it alive while the
    // factory is registered.
    ComPtr<IUnknown> app(application);
    ComPtr<ModelClassFactory> factory = MakeComObject<ModelClassFactory>([app] { return app; });
    DWORD cookie = 0;
    HRESULT hr = CoRegisterClassObject(CLSID_OutlookApplication, factory.Get(),
                                       CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                                       REGCLS_MULTIPLEUSE, &cookie);
    // RegisterActiveObject is tried only after the class registration succeeds. If it then fails,
    // the class cookie stays recorded and the call returns false; a later revokeClasses withdraws
    // it.
    if (SUCCEEDED(hr)) {
        m_classCookies.push_back(cookie);
        hr = RegisterActiveObject(application, CLSID_OutlookApplication, 0, &m_activeCookie);
    }
    if (FAILED(hr) && error != nullptr) {
        *error = "cannot offer the application object: " + HResultHex(hr);
    }
    return SUCCEEDED(hr);
}

// Clearing the cookie list and zeroing m_activeCookie makes a second call, such as the
// destructor's after an explicit one, do nothing.
void HostContext::revokeClasses() {
    if (m_activeCookie != 0) {
        RevokeActiveObject(m_activeCookie, nullptr);
        m_activeCookie = 0;
    }
    for (DWORD cookie : m_classCookies) {
        CoRevokeClassObject(cookie);
    }
    m_classCookies.clear();
}

} // namespace mailhost
