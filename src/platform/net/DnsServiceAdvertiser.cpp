/*
 * Registers a service with the Avahi daemon and renames it when its name is taken. publish()
 * stores the request and starts a worker that sets up the poll and the client; afterwards Avahi's
 * poll thread drives the work through the client and group callbacks. The mutex covers the state,
 * name, type, port and error text, which callers may read at any time. The Avahi handles are not
 * under it: they rely on withdraw() joining the worker and stopping the poll before touching them,
 * so publish() and withdraw() calls must not overlap.
 */
#include "platform/net/DnsServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include "platform/foundation/Log.h"

// Avahi calls these with its own enum types; they pass on to the advertiser.
struct AvahiCallbacks {
    static void client(AvahiClient* client, AvahiClientState state, void* self) {
        static_cast<DnsServiceAdvertiser*>(self)->onClientState(client, state);
    }
    static void group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
        static_cast<DnsServiceAdvertiser*>(self)->onGroupState(group, state);
    }
};

DnsServiceAdvertiser::DnsServiceAdvertiser() = default;

DnsServiceAdvertiser::~DnsServiceAdvertiser() {
    withdraw();
}

void DnsServiceAdvertiser::publish(const std::string& name, const std::string& type, std::uint16_t port) {
    // The old worker must be joined first, since assigning to a joinable std::thread terminates
    // the program.
    withdraw();
    {
        std::lock_guard lock(mutex_);
        name_ = name;
        type_ = type;
        if (!type_.empty() && type_.back() == '.')
            type_.pop_back();
        port_ = port;
        // Set before the worker starts, so it cannot overwrite a state the worker reports.
        state_ = State::Starting;
        error_.clear();
    }
    // Talking to the daemon goes through the system bus, which may be slow or absent: never on
    // the caller's thread.
    worker_ = std::thread([this] { connect(); });
}

void DnsServiceAdvertiser::connect() {
    poll_ = avahi_threaded_poll_new();
    if (poll_ == nullptr) {
        setState(State::Unavailable, "out of memory");
        return;
    }
    int error = 0;
    // The callback runs from inside avahi_client_new already (and later on the poll's thread).
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &AvahiCallbacks::client,
                               this, &error);
    if (client_ == nullptr) {
        setState(State::Unavailable, avahi_strerror(error));
        return;
    }
    // Started last: until here callbacks run only on this worker, so setting client_ and group_
    // needs no lock.
    if (avahi_threaded_poll_start(poll_) < 0)
        setState(State::Failed, "cannot start the Avahi event thread");
}

void DnsServiceAdvertiser::withdraw() {
    // Joining first makes the handles final. It can wait as long as connect() is still talking to
    // the daemon.
    if (worker_.joinable())
        worker_.join();
    // Once the poll has stopped no callback can run, so the client can be freed. The client uses
    // the poll, so the poll is freed after it.
    if (poll_ != nullptr)
        avahi_threaded_poll_stop(poll_);
    if (client_ != nullptr)
        avahi_client_free(client_); // frees the entry group too
    client_ = nullptr;
    group_ = nullptr;
    if (poll_ != nullptr)
        avahi_threaded_poll_free(poll_);
    poll_ = nullptr;
    std::lock_guard lock(mutex_);
    // The name and error text stay readable after withdrawal; the next publish() replaces them.
    state_ = State::Idle;
}

void DnsServiceAdvertiser::setState(State state, const std::string& error) {
    // Log before publishing the state, so whoever sees the state also finds the line.
    if (state == State::Unavailable)
        fdLog("wifi", QStringLiteral("DNS-SD not available: %1").arg(QString::fromStdString(error)));
    else if (state == State::Failed)
        fdWarn("wifi", QStringLiteral("DNS-SD publication failed: %1").arg(QString::fromStdString(error)));
    // Takes the mutex itself, so callers must not hold it.
    std::lock_guard lock(mutex_);
    state_ = state;
    if (!error.empty())
        error_ = error;
}

void DnsServiceAdvertiser::onClientState(AvahiClient* client, int state) {
    switch (static_cast<AvahiClientState>(state)) {
    case AVAHI_CLIENT_S_RUNNING:
        registerService(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is being (re)negotiated: our records go until it is settled.
        if (group_ != nullptr)
            avahi_entry_group_reset(group_);
        break;
    case AVAHI_CLIENT_FAILURE:
        // The client is not recreated here; another publish() is needed to try again.
        setState(State::Unavailable, avahi_strerror(avahi_client_errno(client)));
        break;
    case AVAHI_CLIENT_CONNECTING:
        break;
    }
}

// Uses the client passed in rather than client_, which is still unset when the first callback runs
// inside avahi_client_new.
void DnsServiceAdvertiser::registerService(AvahiClient* client) {
    if (group_ == nullptr) {
        group_ = avahi_entry_group_new(client, &AvahiCallbacks::group, this);
        if (group_ == nullptr) {
            setState(State::Failed, avahi_strerror(avahi_client_errno(client)));
            return;
        }
    }
    // The running state can be reported again while our records are still in the group; adding
    // them twice would fail.
    if (!avahi_entry_group_is_empty(group_))
        return;
    std::string name, type;
    std::uint16_t port = 0;
    {
        std::lock_guard lock(mutex_);
        name = name_;
        type = type_;
        port = port_;
    }
    // Handles collisions known at once, such as with another service on this machine: "Name" is
    // retried as "Name #2", then "Name #3", for at most 20 attempts. Collisions found on the
    // network later arrive in onGroupState().
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int result =
            avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                          name.c_str(), type.c_str(), nullptr, nullptr, port, nullptr);
        if (result == AVAHI_ERR_COLLISION) {
            char* alternative = avahi_alternative_service_name(name.c_str());
            name = alternative;
            avahi_free(alternative);
            continue;
        }
        if (result < 0 || avahi_entry_group_commit(group_) < 0) {
            setState(State::Failed, avahi_strerror(avahi_client_errno(client)));
            return;
        }
        // Committing only starts the registration; the state becomes Published when the group
        // reports that it is established.
        std::lock_guard lock(mutex_);
        name_ = name;
        return;
    }
    setState(State::Failed, "no free service name");
}

void DnsServiceAdvertiser::onGroupState(AvahiEntryGroup* group, int state) {
    switch (static_cast<AvahiEntryGroupState>(state)) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        setState(State::Published);
        fdLog("wifi", QStringLiteral("published %1 by DNS-SD").arg(QString::fromStdString(publishedName())));
        break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
        // Someone else on the network has the name: take the next one.
        {
            // The lock ends with this block because registerService() takes the same non-recursive
            // mutex.
            std::lock_guard lock(mutex_);
            char* alternative = avahi_alternative_service_name(name_.c_str());
            name_ = alternative;
            avahi_free(alternative);
        }
        // The group must be emptied first, or registerService() would see records in it and return
        // without adding the new name.
        avahi_entry_group_reset(group);
        registerService(avahi_entry_group_get_client(group));
        break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
        setState(State::Failed, avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
}

DnsServiceAdvertiser::State DnsServiceAdvertiser::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string DnsServiceAdvertiser::publishedName() const {
    std::lock_guard lock(mutex_);
    return name_;
}

std::string DnsServiceAdvertiser::errorText() const {
    std::lock_guard lock(mutex_);
    return error_;
}
