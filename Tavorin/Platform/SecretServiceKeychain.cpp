// glib and libsecret live in this file only: their headers clash with Qt's macros.
#include "Platform/SecretServiceKeychain.h"

#include <gio/gio.h>
// The search by paths and the one call for many secrets: the item objects of the stable API
// cost a round trip each, seconds for a thousand items.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavorin {
namespace {

constexpr const char* secretsBusName = "org.freedesktop.secrets";
// After cancelling, a call normally returns at once; past this it is given up.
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

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct StrvDeleter {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
struct VariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Paths = std::unique_ptr<gchar*, StrvDeleter>;
using Variant = std::unique_ptr<GVariant, VariantDeleter>;
using Service = std::unique_ptr<SecretService, ObjectDeleter>;

std::vector<std::string> pathsOf(gchar** paths) {
    std::vector<std::string> texts;
    for (gchar** path = paths; path != nullptr && *path != nullptr; ++path) texts.emplace_back(*path);
    return texts;
}

// A call's time, on the calling thread: its asynchronous steps answer on a main context of its
// own, and at the deadline a source of that context cancels them. A cancelled step that does not
// end within the grace is given up; nothing runs its answer then, since no one iterates the
// context again.
class CallScope {
   public:
    explicit CallScope(std::chrono::milliseconds limit)
        : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
        deadline_ = attachTimeout(limit, &CallScope::deadlinePassed);
    }
    ~CallScope() {
        for (GSource* source : {deadline_, grace_}) {
            if (source == nullptr) continue;
            g_source_destroy(source);
            g_source_unref(source);
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
        g_object_unref(cancellable_);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

    // Runs the call's answers until `done` holds; false when the call was given up first.
    bool runUntil(const std::function<bool()>& done) {
        while (!done()) {
            if (givenUp_) return false;
            g_main_context_iteration(context_, TRUE);
        }
        return true;
    }

    // Where an asynchronous step puts its result, for its `_finish` function.
    struct Arrival {
        Arrival() = default;
        Arrival(const Arrival&) = delete;
        Arrival& operator=(const Arrival&) = delete;
        ~Arrival() {
            if (result != nullptr) g_object_unref(result);
        }
        GAsyncResult* result = nullptr;
    };

    // Starts a step with `start(cancellable, callback, data)` and waits for its result; nothing
    // when the call was given up. The answer of a step given up finds its arrival still alive.
    template <typename Start>
    std::shared_ptr<Arrival> await(Start start) {
        auto arrival = std::make_shared<Arrival>();
        start(cancellable_, &CallScope::arrived, new std::shared_ptr<Arrival>(arrival));
        if (!runUntil([&] { return arrival->result != nullptr; })) return nullptr;
        return arrival;
    }

   private:
    GSource* attachTimeout(std::chrono::milliseconds after, GSourceFunc callback) {
        GSource* source = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(after.count(), 0)));
        g_source_set_callback(source, callback, this, nullptr);
        g_source_attach(source, context_);
        return source;
    }
    static gboolean deadlinePassed(gpointer data) {
        auto* scope = static_cast<CallScope*>(data);
        g_cancellable_cancel(scope->cancellable_);
        scope->grace_ = scope->attachTimeout(cancelGrace, &CallScope::gracePassed);
        return G_SOURCE_REMOVE;
    }
    static gboolean gracePassed(gpointer data) {
        static_cast<CallScope*>(data)->givenUp_ = true;
        return G_SOURCE_REMOVE;
    }
    static void arrived(GObject*, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<Arrival>> held(static_cast<std::shared_ptr<Arrival>*>(data));
        (*held)->result = G_ASYNC_RESULT(g_object_ref(result));
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GSource* deadline_ = nullptr;
    GSource* grace_ = nullptr;
    bool givenUp_ = false;
};

// The Secret Service, once the bus says one is there or can be started.
Service connect(CallScope& scope, std::chrono::milliseconds probe) {
    if (!secretServiceAnswers(scope.cancellable(), probe)) return nullptr;
    const auto got = scope.await([](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, callback, data);
    });
    if (!got) return nullptr;
    GError* error = nullptr;
    Service service(secret_service_get_finish(got->result, &error));
    g_clear_error(&error);
    return service;
}

// One method of the service's own objects; nothing when it failed.
Variant callService(CallScope& scope, SecretService* service, const char* path, const char* interface,
                    const char* method, GVariant* parameters, const GVariantType* replyType) {
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
    const auto got = scope.await([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        g_dbus_connection_call(bus, g_dbus_proxy_get_name(G_DBUS_PROXY(service)), path, interface, method,
                               parameters, replyType, G_DBUS_CALL_FLAGS_NONE, -1, cancellable, callback,
                               data);
    });
    if (!got) return nullptr;
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_finish(bus, got->result, &error));
    g_clear_error(&error);
    return reply;
}

Variant property(CallScope& scope, SecretService* service, const char* path, const char* interface,
                 const char* name) {
    Variant reply = callService(scope, service, path, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"));
    if (!reply) return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    return Variant(boxed);
}

// The collections that are locked now: a search answers nothing about their items, not even
// that they are locked. Nothing when the service did not say.
std::optional<std::vector<std::string>> lockedCollections(CallScope& scope, SecretService* service) {
    const Variant collections =
        property(scope, service, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Collections");
    if (!collections || !g_variant_is_of_type(collections.get(), G_VARIANT_TYPE("ao"))) return std::nullopt;
    std::vector<std::string> locked;
    GVariantIter iterator;
    g_variant_iter_init(&iterator, collections.get());
    const gchar* path = nullptr;
    while (g_variant_iter_next(&iterator, "&o", &path)) {
        const Variant answer = property(scope, service, path, "org.freedesktop.Secret.Collection", "Locked");
        if (!answer || !g_variant_is_of_type(answer.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
        if (g_variant_get_boolean(answer.get())) locked.emplace_back(path);
    }
    return locked;
}

struct Found {
    std::vector<std::string> unlocked;
    std::vector<std::string> locked;
};

std::optional<Found> search(CallScope& scope, SecretService* service, GHashTable* attributes) {
    const auto got = scope.await([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_service_search_for_dbus_paths(service, credentialSchema(), attributes, cancellable, callback,
                                             data);
    });
    if (!got) return std::nullopt;
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    GError* error = nullptr;
    const bool searched =
        secret_service_search_for_dbus_paths_finish(service, got->result, &unlocked, &locked, &error);
    const Paths unlockedPaths(unlocked);
    const Paths lockedPaths(locked);
    g_clear_error(&error);
    if (!searched) return std::nullopt;
    return Found{pathsOf(unlocked), pathsOf(locked)};
}

// What a step asks to have unlocked before it can answer.
using Unlocking = std::vector<std::string>;

// Everything a search went through: whether any of it is locked (then `unlocking` names it).
// Nothing when the service did not say.
std::optional<bool> anyLocked(CallScope& scope, SecretService* service, const Found& found,
                              Unlocking& unlocking) {
    std::optional<std::vector<std::string>> locked = lockedCollections(scope, service);
    if (!locked) return std::nullopt;
    unlocking = std::move(*locked);
    unlocking.insert(unlocking.end(), found.locked.begin(), found.locked.end());
    return !unlocking.empty();
}

// Asks the service to unlock `paths`; it may prompt the user, who has the unlock bound to answer.
// A prompt that cannot be shown, or is dismissed, leaves them locked.
void unlock(const SecretServiceKeychain::Bounds& bounds, const Unlocking& paths) {
    CallScope scope(bounds.unlock);
    const Service service = connect(scope, bounds.probe);
    if (!service) return;
    std::vector<const gchar*> texts;
    for (const std::string& path : paths) texts.push_back(path.c_str());
    texts.push_back(nullptr);
    const auto got = scope.await([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_service_unlock_dbus_paths(service.get(), texts.data(), cancellable, callback, data);
    });
    if (!got) return;
    gchar** unlocked = nullptr;
    GError* error = nullptr;
    secret_service_unlock_dbus_paths_finish(service.get(), got->result, &unlocked, &error);
    const Paths unlockedPaths(unlocked);
    g_clear_error(&error);
}

// Runs `attempt` within `limit`; when it asks for something to be unlocked first, asks for that
// and runs it once more. An attempt answers nothing (std::nullopt) while anything it went through
// is locked, so a locked collection is never taken for an empty one.
template <typename Answer, typename Attempt>
Answer onceUnlocked(const SecretServiceKeychain::Bounds& bounds, std::chrono::milliseconds limit,
                    Attempt attempt) {
    for (int round = 0; round < 2; ++round) {
        Unlocking unlocking;
        {
            CallScope scope(limit);
            const Service service = connect(scope, bounds.probe);
            if (!service) return Answer{};
            std::optional<Answer> answer = attempt(scope, service.get(), unlocking);
            if (answer) return std::move(*answer);
        }
        if (round == 0) unlock(bounds, unlocking);
    }
    return Answer{};
}

Keychain::ReadResult statusOnly(Keychain::Status status) { return {status, {}}; }

Keychain::ReadResult secretAt(CallScope& scope, SecretService* service, const std::string& path) {
    const auto got = scope.await([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_service_get_secret_for_dbus_path(service, path.c_str(), cancellable, callback, data);
    });
    if (!got) return {};
    GError* error = nullptr;
    SecretValue* value = secret_service_get_secret_for_dbus_path_finish(service, got->result, &error);
    g_clear_error(&error);
    if (value == nullptr) return {};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    Keychain::ReadResult result{Keychain::Status::ok, std::string(bytes, length)};
    secret_value_unref(value);
    return result;
}

bool deleteAt(CallScope& scope, SecretService* service, const std::string& path) {
    const auto got = scope.await([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_service_delete_item_dbus_path(service, path.c_str(), cancellable, callback, data);
    });
    if (!got) return false;
    GError* error = nullptr;
    const bool deleted = secret_service_delete_item_dbus_path_finish(service, got->result, &error);
    g_clear_error(&error);
    return deleted;
}

// Whether a call failed because its object no longer exists: the service answers for an item
// deleted meanwhile as for any path it does not know.
bool isGone(const GError* error) {
    if (!g_dbus_error_is_remote_error(error)) return false;
    const std::unique_ptr<gchar, decltype(&g_free)> name(g_dbus_error_get_remote_error(error), &g_free);
    for (const char* gone :
         {"org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownObject",
          "org.freedesktop.Secret.Error.NoSuchObject"})
        if (g_strcmp0(name.get(), gone) == 0) return true;
    return false;
}

// The "Attributes" of many items, asked all at once (at most `inFlight` open at a time) and
// answered on the call's main context.
class AttributeReads {
   public:
    AttributeReads(CallScope& scope, SecretService* service, const std::vector<std::string>& paths)
        : scope_(scope),
          bus_(g_dbus_proxy_get_connection(G_DBUS_PROXY(service))),
          busName_(g_dbus_proxy_get_name(G_DBUS_PROXY(service))),
          paths_(paths) {}

    // Each path's item as its attributes name it, leaving out those gone since the search;
    // nothing when any other read failed.
    std::optional<std::map<std::string, KeychainItem>> run() {
        sendMore();
        if (!scope_.runUntil([this] { return pending_ == 0; }) || failed_) return std::nullopt;
        return std::move(items_);
    }

   private:
    static constexpr int inFlight = 256;

    struct Request {
        AttributeReads* reads;
        std::string path;
    };

    void sendMore() {
        for (; pending_ < inFlight && next_ < paths_.size() && !failed_; ++next_) {
            ++pending_;
            g_dbus_connection_call(bus_, busName_, paths_[next_].c_str(), "org.freedesktop.DBus.Properties",
                                   "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"),
                                   G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, scope_.cancellable(),
                                   &answered, new Request{this, paths_[next_]});
        }
    }

    static void answered(GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Request> request(static_cast<Request*>(data));
        AttributeReads& reads = *request->reads;
        --reads.pending_;
        GError* error = nullptr;
        const Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        if (!reply) {
            // An item removed since the search (another process may be removing items) is
            // simply no longer there; anything else is no answer.
            if (!isGone(error)) reads.failed_ = true;
            g_clear_error(&error);
            reads.sendMore();
            return;
        }
        GVariant* boxed = nullptr;
        g_variant_get(reply.get(), "(v)", &boxed);
        const Variant held(boxed);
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
        reads.sendMore();
    }

    CallScope& scope_;
    GDBusConnection* bus_;
    const char* busName_;
    const std::vector<std::string>& paths_;
    std::size_t next_ = 0;
    int pending_ = 0;
    bool failed_ = false;
    std::map<std::string, KeychainItem> items_;
};

// The page's items with their secrets: the paths after `page.after`, in the order of the paths.
Keychain::Listing listPage(CallScope& scope, SecretService* service, std::vector<std::string> paths,
                           const Keychain::Page& page) {
    std::sort(paths.begin(), paths.end());
    auto first =
        page.after.empty() ? paths.begin() : std::upper_bound(paths.begin(), paths.end(), page.after);
    const std::size_t limit = std::max<std::size_t>(page.limit, 1);
    const auto end = static_cast<std::size_t>(paths.end() - first) > limit ? first + static_cast<long>(limit)
                                                                           : paths.end();
    const std::vector<std::string> taken(first, end);
    Keychain::Listing listing{Keychain::Status::ok, {}, end == paths.end() ? std::string() : taken.back()};
    if (taken.empty()) return listing;

    std::vector<const gchar*> texts;
    for (const std::string& path : taken) texts.push_back(path.c_str());
    texts.push_back(nullptr);
    const auto got = scope.await([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_service_get_secrets_for_dbus_paths(service, texts.data(), cancellable, callback, data);
    });
    if (!got) return {};
    GError* error = nullptr;
    const std::unique_ptr<GHashTable, HashTableDeleter> values(
        secret_service_get_secrets_for_dbus_paths_finish(service, got->result, &error));
    g_clear_error(&error);
    if (!values) return {};
    std::optional<std::map<std::string, KeychainItem>> items = AttributeReads(scope, service, taken).run();
    if (!items) return {};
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
    const Attributes attributes = attributesOf(item);
    return onceUnlocked<ReadResult>(
        bounds_, bounds_.call,
        [&](CallScope& scope, SecretService* service, Unlocking& unlocking) -> std::optional<ReadResult> {
            const std::optional<Found> found = search(scope, service, attributes.get());
            if (!found) return statusOnly(Status::failed);
            if (!found->unlocked.empty()) return secretAt(scope, service, found->unlocked.front());
            const std::optional<bool> locked = anyLocked(scope, service, *found, unlocking);
            if (!locked) return statusOnly(Status::failed);
            if (*locked) return std::nullopt;
            return statusOnly(Status::notFound);
        });
}

Keychain::Status SecretServiceKeychain::set(const KeychainItem& item, std::string_view secret) {
    const Attributes attributes = attributesOf(item);
    // The label is what keyring tools show; it names the item, never its secret.
    const std::string label = item.service + " " + item.account;
    const std::string data(secret);
    return onceUnlocked<ReadResult>(
               bounds_, bounds_.call,
               [&](CallScope& scope, SecretService* service,
                   Unlocking& unlocking) -> std::optional<ReadResult> {
                   SecretValue* value =
                       secret_value_new(data.c_str(), static_cast<gssize>(data.size()), "text/plain");
                   const auto got = scope.await(
                       [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user) {
                           secret_service_store(service, credentialSchema(), attributes.get(),
                                                SECRET_COLLECTION_DEFAULT, label.c_str(), value, cancellable,
                                                callback, user);
                       });
                   secret_value_unref(value);
                   if (!got) return statusOnly(Status::failed);
                   GError* error = nullptr;
                   const bool stored = secret_service_store_finish(service, got->result, &error);
                   g_clear_error(&error);
                   if (stored) return statusOnly(Status::ok);
                   // Refused, perhaps for a locked collection: asked once to unlock it.
                   const std::optional<bool> locked = anyLocked(scope, service, Found{}, unlocking);
                   if (locked.value_or(false)) return std::nullopt;
                   return statusOnly(Status::failed);
               })
        .status;
}

Keychain::Status SecretServiceKeychain::remove(const KeychainItem& item) {
    const Attributes attributes = attributesOf(item);
    return onceUnlocked<ReadResult>(
               bounds_, bounds_.call,
               [&](CallScope& scope, SecretService* service,
                   Unlocking& unlocking) -> std::optional<ReadResult> {
                   const std::optional<Found> found = search(scope, service, attributes.get());
                   if (!found) return statusOnly(Status::failed);
                   if (found->unlocked.empty() || !found->locked.empty()) {
                       const std::optional<bool> locked = anyLocked(scope, service, *found, unlocking);
                       if (!locked) return statusOnly(Status::failed);
                       if (*locked) return std::nullopt;
                       if (found->unlocked.empty()) return statusOnly(Status::notFound);
                   }
                   for (const std::string& path : found->unlocked)
                       if (!deleteAt(scope, service, path)) return statusOnly(Status::failed);
                   return statusOnly(Status::ok);
               })
        .status;
}

Keychain::Listing SecretServiceKeychain::list(std::string_view service, const Page& page) {
    const std::string serviceName(service);
    const Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                        const_cast<char*>(serviceName.c_str()));
    return onceUnlocked<Listing>(
        bounds_, bounds_.listing,
        [&](CallScope& scope, SecretService* secrets, Unlocking& unlocking) -> std::optional<Listing> {
            std::optional<Found> found = search(scope, secrets, attributes.get());
            if (!found) return Listing{};
            // A locked item may be the one asked for: the listing would lie about what is there.
            const std::optional<bool> locked = anyLocked(scope, secrets, *found, unlocking);
            if (!locked) return Listing{};
            if (*locked) return std::nullopt;
            return listPage(scope, secrets, std::move(found->unlocked), page);
        });
}

}  // namespace tavorin
