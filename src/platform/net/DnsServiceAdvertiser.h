#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;

// Publishes one service by DNS-SD through the Avahi daemon, so the companion finds the server on
// the local network. Publishing never blocks the caller: it runs on a thread of its own, and when
// no daemon answers it logs "wifi: DNS-SD not available: ..." and gives up quietly.
class DnsServiceAdvertiser {
  public:
    enum class State { Idle, Starting, Published, Unavailable, Failed };

    DnsServiceAdvertiser();
    ~DnsServiceAdvertiser(); // withdraws the service
    DnsServiceAdvertiser(const DnsServiceAdvertiser&) = delete;
    DnsServiceAdvertiser& operator=(const DnsServiceAdvertiser&) = delete;

    // `type` like "_http._tcp" (a trailing dot is dropped). A taken name is replaced by Avahi's
    // alternative ("Name #2").
    void publish(const std::string& name, const std::string& type, std::uint16_t port);
    void withdraw();

    State state() const;
    // The name actually published (after collisions), the last error text.
    std::string publishedName() const;
    std::string errorText() const;

  private:
    void connect();
    void registerService(AvahiClient* client);
    void setState(State state, const std::string& error = {});
    void onClientState(AvahiClient* client, int state);
    void onGroupState(AvahiEntryGroup* group, int state);
    friend struct AvahiCallbacks;

    mutable std::mutex mutex_;
    State state_ = State::Idle;
    std::string name_;
    std::string type_;
    std::uint16_t port_ = 0;
    std::string error_;

    std::thread worker_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};
