// glib and libsecret live in this file only: their headers clash with Qt's macros.
#include "Platform/SecretServiceKeychain.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <functional>
#include <memory>

#include "Platform/PlatformLog.h"
#include "Platform/WorkerJob.h"

namespace tavorin {
namespace {

constexpr const char* secretsBusName = "org.freedesktop.secrets";
// After cancelling, a call normally returns at once; past this it is left to finish alone.
constexpr std::chrono::milliseconds cancelGrace{500};

const SecretSchema* credentialSchema() {
    static const SecretSchema schema = [] {
        SecretSchema built{};
        built.name = "tavorin.GenericPassword";
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[2] = {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &schema;
}

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

// The strings stay owned by `item`, which outlives the table.
Attributes attributesOf(const KeychainItem& item) {
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(item.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(item.account.c_str()));
    if (item.accessGroup)
        g_hash_table_insert(table.get(), const_cast<char*>("accessGroup"),
                            const_cast<char*>(item.accessGroup->c_str()));
    return table;
}

// Asks the bus itself, with its own short time-out, whether a Secret Service is running or
// can be started; libsecret would otherwise wait for an activation that never comes.
bool secretServiceAnswers(GCancellable* cancellable, std::chrono::milliseconds timeout) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // The application outlives a vanished session bus; its keychain calls then just fail.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const auto ask = [&](const char* method, GVariant* parameters, const GVariantType* replyType) {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", method, parameters, replyType,
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                      static_cast<int>(timeout.count()), cancellable, &error);
        g_clear_error(&error);
        return reply;
    };
    bool answers = false;
    if (GVariant* reply = ask("NameHasOwner", g_variant_new("(s)", secretsBusName), G_VARIANT_TYPE("(b)"))) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        answers = owned != FALSE;
    }
    if (!answers) {
        if (GVariant* reply = ask("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
            GVariantIter* names = nullptr;
            g_variant_get(reply, "(as)", &names);
            const gchar* name = nullptr;
            while (!answers && g_variant_iter_loop(names, "&s", &name))
                answers = g_strcmp0(name, secretsBusName) == 0;
            g_variant_iter_free(names);
            g_variant_unref(reply);
        }
    }
    g_object_unref(bus);
    return answers;
}

// Shared by the call and whoever waits for it: an abandoned call still owns it.
struct Cancellable {
    Cancellable() : handle(g_cancellable_new()) {}
    ~Cancellable() { g_object_unref(handle); }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;

    GCancellable* handle;
};

using Work = std::function<Keychain::ReadResult(GCancellable*)>;

// Runs `work` on a worker and waits at most `bounds.call`; at the deadline the call is
// cancelled. A call that still does not return is abandoned (it owns its state) and fails.
Keychain::ReadResult bounded(const SecretServiceKeychain::Bounds& bounds, Work work) {
    auto cancellable = std::make_shared<Cancellable>();
    auto call = [cancellable, probe = bounds.probe, work = std::move(work)] {
        if (!secretServiceAnswers(cancellable->handle, probe)) return Keychain::ReadResult{};
        return work(cancellable->handle);
    };
    const WorkerJob<Keychain::ReadResult> job =
        startOnWorker({platformLog, "a Secret Service call"}, std::move(call));
    if (!job.waitFor(bounds.call)) {
        g_cancellable_cancel(cancellable->handle);
        if (!job.waitFor(cancelGrace)) return {};
    }
    return job.take();
}

Keychain::ReadResult statusOnly(Keychain::Status status) { return {status, {}}; }

}  // namespace

Keychain::ReadResult SecretServiceKeychain::get(const KeychainItem& item) {
    return bounded(bounds_, [item](GCancellable* cancellable) {
        const Attributes attributes = attributesOf(item);
        GError* error = nullptr;
        SecretValue* value =
            secret_password_lookupv_binary_sync(credentialSchema(), attributes.get(), cancellable, &error);
        if (error != nullptr) {
            g_error_free(error);
            return statusOnly(Status::failed);
        }
        if (value == nullptr) return statusOnly(Status::notFound);
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        ReadResult result{Status::ok, std::string(bytes, length)};
        secret_value_unref(value);
        return result;
    });
}

Keychain::Status SecretServiceKeychain::set(const KeychainItem& item, std::string_view secret) {
    return bounded(bounds_,
                   [item, data = std::string(secret)](GCancellable* cancellable) {
                       const Attributes attributes = attributesOf(item);
                       // The label is what keyring tools show; it names the item, never its secret.
                       const std::string label = item.service + " " + item.account;
                       SecretValue* value =
                           secret_value_new(data.c_str(), static_cast<gssize>(data.size()), "text/plain");
                       GError* error = nullptr;
                       const gboolean stored = secret_password_storev_binary_sync(
                           credentialSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                           value, cancellable, &error);
                       secret_value_unref(value);
                       g_clear_error(&error);
                       return statusOnly(stored ? Status::ok : Status::failed);
                   })
        .status;
}

Keychain::Status SecretServiceKeychain::remove(const KeychainItem& item) {
    return bounded(bounds_,
                   [item](GCancellable* cancellable) {
                       const Attributes attributes = attributesOf(item);
                       GError* error = nullptr;
                       const gboolean removed = secret_password_clearv_sync(
                           credentialSchema(), attributes.get(), cancellable, &error);
                       if (error != nullptr) {
                           g_error_free(error);
                           return statusOnly(Status::failed);
                       }
                       return statusOnly(removed ? Status::ok : Status::notFound);
                   })
        .status;
}

}  // namespace tavorin
