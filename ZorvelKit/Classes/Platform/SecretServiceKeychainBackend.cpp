#include "Platform/SecretServiceKeychainBackend.h"

#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// GLib's headers name struct members "signals", which Qt defines as a keyword
// unless QT_NO_KEYWORDS is set. Nothing below declares Qt signals.
#undef signals
#include <libsecret/secret.h>

using namespace Qt::StringLiterals;

namespace {

const SecretSchema *schema()
{
    static const SecretSchema s = [] {
        SecretSchema schema {};
        schema.name = "org.zorvel.Keychain.GenericPassword";
        // Match by attributes only, so items stored by other tools under the same service are found too.
        schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &s;
}

// A cancellable that a timer thread cancels when the call outlives the timeout.
// A thread, because libsecret's sync calls spin a private main context that no
// GLib timeout of ours would be attached to.
class CallDeadline
{
public:
    explicit CallDeadline(std::chrono::milliseconds timeout)
        : m_cancellable(g_cancellable_new())
    {
        m_timer = std::thread([this, timeout] {
            {
                std::unique_lock lock(m_mutex);
                if (m_finished.wait_for(lock, timeout, [this] { return m_done; }))
                    return;
            }
            g_cancellable_cancel(m_cancellable);
        });
    }
    ~CallDeadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_one();
        m_timer.join();
        g_object_unref(m_cancellable);
    }
    CallDeadline(const CallDeadline &) = delete;
    CallDeadline &operator=(const CallDeadline &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }

private:
    GCancellable *m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    std::thread m_timer;
};

struct GErrorDeleter
{
    void operator()(GError *error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

qint32 statusFor(const char *call, GError *rawError)
{
    ErrorPtr error(rawError);
    if (!error) {
        // libsecret ends some refused prompts this way.
        qCWarning(lcKeyring).noquote() << u"Keychain: the Secret Service refused %1 without a reason"_s.arg(
            QLatin1String(call));
        return KeychainStatus::InteractionNotAllowed;
    }
    qint32 status = KeychainStatus::NotAvailable;
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
        status = KeychainStatus::InteractionNotAllowed; // out of time (a prompt nobody answered), or quitting
    else if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        status = KeychainStatus::InteractionNotAllowed;
    else if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT))
        status = KeychainStatus::ItemNotFound;
    if (status != KeychainStatus::ItemNotFound)
        qCWarning(lcKeyring).noquote() << u"Keychain: the Secret Service failed in %1 (%2)"_s.arg(
            QLatin1String(call), QString::fromUtf8(error->message));
    return status;
}

using HashTablePtr = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

HashTablePtr attributes(const QString &service, const std::optional<QString> &account)
{
    HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free), &g_hash_table_unref);
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.toUtf8().constData()));
    if (account)
        g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account->toUtf8().constData()));
    return table;
}

std::shared_ptr<void> holdObject(gpointer object)
{
    return std::shared_ptr<void>(object, [](void *o) { g_object_unref(o); });
}

SecretService *serviceOf(const std::shared_ptr<void> &service)
{
    return static_cast<SecretService *>(service.get());
}

// One prompt at a time: a second call waits until the first prompt is answered,
// and by then usually finds the keyring unlocked and needs none of its own.
std::mutex &promptMutex()
{
    static std::mutex mutex;
    return mutex;
}

// GUI thread only.
int g_waitingForPerson = 0;

void beginWaitingForPerson()
{
    if (g_waitingForPerson++ == 0)
        NotificationCenter::defaultCenter().postNotification(kKeychainWillWaitForPersonNotification);
}

void endWaitingForPerson()
{
    if (--g_waitingForPerson == 0)
        NotificationCenter::defaultCenter().postNotification(kKeychainDidWaitForPersonNotification);
}

// The calls that wait for a person now, so that a quit can end them.
struct Waits
{
    std::mutex mutex;
    QList<GCancellable *> running;
    bool cancelled = false;
};

Waits &waits()
{
    static Waits *w = new Waits; // outlives every thread that may still wait
    return *w;
}

} // namespace

void SecretServiceKeychainBackend::cancelWaits()
{
    Waits &w = waits();
    std::lock_guard lock(w.mutex);
    w.cancelled = true;
    for (GCancellable *cancellable : std::as_const(w.running))
        g_cancellable_cancel(cancellable);
}

qint32 SecretServiceKeychainBackend::waitForPerson(const std::function<qint32(GCancellable *)> &call)
{
    CallDeadline deadline(kPromptTimeout);
    QCoreApplication *application = QCoreApplication::instance();
    const bool onGuiThread = application && QThread::currentThread() == application->thread();
    // The notices are the GUI thread's: from any other thread they are queued there.
    const auto onGui = [application, onGuiThread](void (*notice)()) {
        if (onGuiThread)
            notice();
        else if (application)
            QMetaObject::invokeMethod(application, notice, Qt::QueuedConnection);
    };

    Waits &w = waits();
    {
        std::lock_guard lock(w.mutex);
        if (w.cancelled)
            return KeychainStatus::InteractionNotAllowed; // quitting: nobody is there to answer
        w.running.append(deadline.cancellable());
    }
    onGui(beginWaitingForPerson);
    qint32 status = KeychainStatus::NotAvailable;
    {
        std::lock_guard lock(promptMutex());
        status = call(deadline.cancellable());
    }
    onGui(endWaitingForPerson);
    {
        std::lock_guard lock(w.mutex);
        w.running.removeOne(deadline.cancellable());
    }
    return status;
}

qint32 SecretServiceKeychainBackend::peek(const KeychainItemRef &item, std::optional<QByteArray> *data)
{
    auto *secretItem = static_cast<SecretItem *>(item.handle.get());
    if (!secretItem)
        return KeychainStatus::NotAvailable;
    data->reset();
    if (secret_item_get_locked(secretItem))
        return KeychainStatus::Success;
    CallDeadline deadline(kCallTimeout);
    GError *error = nullptr;
    if (!secret_item_load_secret_sync(secretItem, deadline.cancellable(), &error)) {
        // Locked since the item's state was last heard of: still no prompt here.
        if (error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
            g_error_free(error);
            return KeychainStatus::Success;
        }
        return statusFor("load secret", error);
    }
    SecretValue *value = secret_item_get_secret(secretItem);
    if (!value)
        return KeychainStatus::NotAvailable;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    *data = QByteArray(bytes, qsizetype(length));
    secret_value_unref(value);
    return KeychainStatus::Success;
}

std::shared_ptr<SecretServiceKeychainBackend> SecretServiceKeychainBackend::connect(QString *whyNot)
{
    CallDeadline deadline(kConnectTimeout);
    GError *error = nullptr;
    // Opening a session makes the service answer a real call: a bus without a
    // Secret Service fails here rather than on the first read.
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &error);
    if (!service) {
        ErrorPtr held(error);
        if (whyNot)
            *whyNot = held ? QString::fromUtf8(held->message) : u"no reason given"_s;
        return nullptr;
    }
    return std::shared_ptr<SecretServiceKeychainBackend>(new SecretServiceKeychainBackend(holdObject(service)));
}

SecretServiceKeychainBackend::SecretServiceKeychainBackend(std::shared_ptr<void> service)
    : m_service(std::move(service))
{ }

QString SecretServiceKeychainBackend::description() const
{
    return u"the Secret Service"_s;
}

qint32 SecretServiceKeychainBackend::find(const QString &service, const std::optional<QString> &account,
                                          KeychainItemRef *item)
{
    CallDeadline deadline(kCallTimeout);
    GError *error = nullptr;
    HashTablePtr query = attributes(service, account);
    // Without SECRET_SEARCH_ALL only the first match comes back; locked items
    // match too, and reading them is where an unlock is asked for.
    GList *found = secret_service_search_sync(serviceOf(m_service), schema(), query.get(), SECRET_SEARCH_NONE,
                                              deadline.cancellable(), &error);
    if (error)
        return statusFor("search", error);
    if (!found)
        return KeychainStatus::ItemNotFound;

    auto *secretItem = static_cast<SecretItem *>(found->data);
    HashTablePtr itemAttributes(secret_item_get_attributes(secretItem), &g_hash_table_unref);
    const auto *foundAccount = static_cast<const char *>(g_hash_table_lookup(itemAttributes.get(), "account"));
    *item = KeychainItemRef {service, foundAccount ? QString::fromUtf8(foundAccount) : QString(),
                             holdObject(g_object_ref(secretItem))};
    g_list_free_full(found, g_object_unref);
    return KeychainStatus::Success;
}

qint32 SecretServiceKeychainBackend::read(const KeychainItemRef &item, QByteArray *data)
{
    KeychainItemRef found = item;
    if (!found.handle) {
        if (const qint32 status = find(item.service, item.account, &found); status != KeychainStatus::Success)
            return status;
    }
    auto *secretItem = static_cast<SecretItem *>(found.handle.get());

    const auto unlock = [this, secretItem] {
        return waitForPerson([this, secretItem](GCancellable *cancellable) {
            GError *error = nullptr;
            GList *objects = g_list_append(nullptr, secretItem);
            // May show the desktop's unlock prompt; dismissing it unlocks nothing.
            const gint unlocked
                = secret_service_unlock_sync(serviceOf(m_service), objects, cancellable, nullptr, &error);
            g_list_free(objects);
            if (error)
                return statusFor("unlock", error);
            if (unlocked < 1) {
                qCWarning(lcKeyring).noquote() << "Keychain: the keyring stays locked (its prompt was dismissed)";
                return KeychainStatus::InteractionNotAllowed;
            }
            return KeychainStatus::Success;
        });
    };
    const auto load = [secretItem](bool *locked) {
        CallDeadline deadline(kCallTimeout);
        GError *error = nullptr;
        if (secret_item_load_secret_sync(secretItem, deadline.cancellable(), &error))
            return KeychainStatus::Success;
        *locked = error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
        if (*locked) {
            g_error_free(error);
            return KeychainStatus::InteractionNotAllowed;
        }
        return statusFor("load secret", error);
    };

    if (secret_item_get_locked(secretItem)) {
        if (const qint32 status = unlock(); status != KeychainStatus::Success)
            return status;
    }
    bool locked = false;
    qint32 status = load(&locked);
    // The item's cached lock state can lag behind the keyring's (another program locked it).
    if (locked) {
        status = unlock();
        if (status == KeychainStatus::Success)
            status = load(&locked);
    }
    if (status != KeychainStatus::Success)
        return status;

    SecretValue *value = secret_item_get_secret(secretItem);
    if (!value) {
        // A load that succeeded but left no secret is a failure, never an empty secret.
        qCWarning(lcKeyring).noquote() << "Keychain: the Secret Service returned no secret for the item";
        return KeychainStatus::NotAvailable;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    *data = QByteArray(bytes, qsizetype(length));
    secret_value_unref(value);
    return KeychainStatus::Success;
}

qint32 SecretServiceKeychainBackend::add(const QString &service, const QString &account, const QByteArray &data)
{
    HashTablePtr itemAttributes = attributes(service, account);
    const QByteArray label = (account.isEmpty() ? service : service + u" ("_s + account + u')').toUtf8();
    return waitForPerson([&](GCancellable *cancellable) {
        GError *error = nullptr;
        SecretValue *value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
        // Storing replaces an item of this schema with the same attributes. A locked
        // (or missing) default collection brings up the unlock (or create) prompt.
        const gboolean stored
            = secret_service_store_sync(serviceOf(m_service), schema(), itemAttributes.get(), SECRET_COLLECTION_DEFAULT,
                                        label.constData(), value, cancellable, &error);
        secret_value_unref(value);
        // A dismissed prompt may fail the store without saying why.
        return stored ? KeychainStatus::Success : statusFor("store", error);
    });
}

qint32 SecretServiceKeychainBackend::remove(const KeychainItemRef &item)
{
    KeychainItemRef found = item;
    if (!found.handle) {
        if (const qint32 status = find(item.service, item.account, &found); status != KeychainStatus::Success)
            return status;
    }
    auto *secretItem = static_cast<SecretItem *>(found.handle.get());
    return waitForPerson([secretItem](GCancellable *cancellable) {
        GError *error = nullptr;
        if (!secret_item_delete_sync(secretItem, cancellable, &error))
            return statusFor("delete", error);
        return KeychainStatus::Success;
    });
}
