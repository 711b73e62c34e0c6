// glib and libsecret live in this file only: their headers clash with Qt's macros.
#include "Platform/SecretServiceKeychain.h"

#include <gio/gio.h>
// The search by paths and the one call for many secrets: the item objects of the stable API
// cost a round trip each, seconds for a thousand items.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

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

template <typename Result>
using Work = std::function<Result(GCancellable*)>;

// Runs `work` on a worker and waits at most `limit`; at the deadline the call is cancelled. A
// call that still does not return is abandoned (it owns its state) and fails.
template <typename Result>
Result bounded(std::chrono::milliseconds probe, std::chrono::milliseconds limit, Work<Result> work) {
    auto cancellable = std::make_shared<Cancellable>();
    auto call = [cancellable, probe, work = std::move(work)] {
        if (!secretServiceAnswers(cancellable->handle, probe)) return Result{};
        return work(cancellable->handle);
    };
    const WorkerJob<Result> job = startOnWorker({platformLog, "a Secret Service call"}, std::move(call));
    if (!job.waitFor(limit)) {
        g_cancellable_cancel(cancellable->handle);
        if (!job.waitFor(cancelGrace)) return {};
    }
    return job.take();
}

Keychain::ReadResult bounded(const SecretServiceKeychain::Bounds& bounds, Work<Keychain::ReadResult> work) {
    return bounded(bounds.probe, bounds.call, std::move(work));
}

Keychain::ReadResult statusOnly(Keychain::Status status) { return {status, {}}; }

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct StrvDeleter {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using Paths = std::unique_ptr<gchar*, StrvDeleter>;

// The "Attributes" of many items, asked all at once (at most `inFlight` open at a time) and
// answered on this thread's own main context.
class AttributeReads {
   public:
    AttributeReads(GDBusConnection* bus, const char* busName, gchar** paths, GCancellable* cancellable)
        : bus_(bus), busName_(busName), paths_(paths), cancellable_(cancellable) {}

    // Each path's item as its attributes name it; nothing when any read failed.
    std::optional<std::map<std::string, KeychainItem>> run() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        sendMore();
        while (pending_ > 0) g_main_context_iteration(context, TRUE);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        if (failed_) return std::nullopt;
        return std::move(items_);
    }

   private:
    static constexpr int inFlight = 256;

    struct Request {
        AttributeReads* reads;
        std::string path;
    };

    void sendMore() {
        for (; pending_ < inFlight && paths_[next_] != nullptr && !failed_; ++next_) {
            ++pending_;
            g_dbus_connection_call(bus_, busName_, paths_[next_], "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"),
                                   G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &answered,
                                   new Request{this, paths_[next_]});
        }
    }

    static void answered(GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Request> request(static_cast<Request*>(data));
        AttributeReads& reads = *request->reads;
        --reads.pending_;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
            g_clear_error(&error);
            reads.failed_ = true;
            return;
        }
        GVariant* boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        const auto text = [&](const char* name) -> std::optional<std::string> {
            const gchar* value = nullptr;
            if (!g_variant_lookup(boxed, name, "&s", &value)) return std::nullopt;
            return std::string(value);
        };
        if (g_variant_is_of_type(boxed, G_VARIANT_TYPE("a{ss}"))) {
            reads.items_.emplace(request->path,
                                 KeychainItem{text("service").value_or(""), text("account").value_or(""),
                                              text("accessGroup")});
        }
        g_variant_unref(boxed);
        g_variant_unref(reply);
        reads.sendMore();
    }

    GDBusConnection* bus_;
    const char* busName_;
    gchar** paths_;
    GCancellable* cancellable_;
    std::size_t next_ = 0;
    int pending_ = 0;
    bool failed_ = false;
    std::map<std::string, KeychainItem> items_;
};

Keychain::Listing listService(const std::string& service, GCancellable* cancellable) {
    GError* error = nullptr;
    const std::unique_ptr<SecretService, ObjectDeleter> secrets(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error));
    if (!secrets) {
        g_clear_error(&error);
        return {};
    }
    const Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    const bool searched = secret_service_search_for_dbus_paths_sync(
        secrets.get(), credentialSchema(), attributes.get(), cancellable, &unlocked, &locked, &error);
    const Paths unlockedPaths(unlocked);
    const Paths lockedPaths(locked);
    if (!searched) {
        g_clear_error(&error);
        return {};
    }
    // A locked item may be the one asked for: the listing would lie about what is there.
    if (locked != nullptr && locked[0] != nullptr) return {};
    if (unlocked == nullptr || unlocked[0] == nullptr) return {Keychain::Status::ok, {}};

    const std::unique_ptr<GHashTable, HashTableDeleter> values(secret_service_get_secrets_for_dbus_paths_sync(
        secrets.get(), const_cast<const gchar**>(unlocked), cancellable, &error));
    if (!values) {
        g_clear_error(&error);
        return {};
    }
    AttributeReads reads(g_dbus_proxy_get_connection(G_DBUS_PROXY(secrets.get())),
                         g_dbus_proxy_get_name(G_DBUS_PROXY(secrets.get())), unlocked, cancellable);
    std::optional<std::map<std::string, KeychainItem>> items = reads.run();
    if (!items) return {};

    Keychain::Listing listing{Keychain::Status::ok, {}};
    for (auto& [path, item] : *items) {
        auto* value = static_cast<SecretValue*>(g_hash_table_lookup(values.get(), path.c_str()));
        if (value == nullptr) return {};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        listing.items.emplace_back(std::move(item), std::string(bytes, length));
    }
    return listing;
}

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

Keychain::Listing SecretServiceKeychain::list(std::string_view service) {
    return bounded<Listing>(bounds_.probe, bounds_.listing,
                            [service = std::string(service)](GCancellable* cancellable) {
                                return listService(service, cancellable);
                            });
}

}  // namespace tavorin
