// http_service_room.cpp --
//
//     Room in the budget of held request bytes (http_request_reader.h)
//     for the bodies that wait for it: who gets it first and how it is
//     made. A client must not be able to shut others out with room it
//     does not fill, with a queue of its own bodies, or with bodies it
//     left behind when it hung up:
//
//     - A body that waits, unread, is looked at for a hang-up at every
//       pass: one whose client is gone leaves its place at once.
//     - Bodies take turns by client address: each address's first
//       waiting body, in the order they asked for room, then each one's
//       second, and so on. A body whose room was taken back keeps the
//       place it had, so bodies on their way come before newer ones.
//     - While several addresses hold or want room, each is entitled to
//       an equal share of the budget: an address at its share is passed
//       over while one below it waits, and room beyond its share is room
//       to make for others.
//     - Room is made for the body whose turn it is only when what can be
//       made suffices, in this order: room that nothing came into yet is
//       taken back, first from the addresses beyond their share (down to
//       it), then from bodies whose pace cannot fill it within the
//       patience (down to what they bring in that time); then bodies that
//       hold what they sent far longer than a whole body held for the
//       patience are ended ("503"), the heaviest first. Room is made
//       only for a body that was looked at for a hang-up in an earlier
//       pass.
//     - When all the room is held by bodies that wait for more, those
//       whose turn comes last are ended so that the first can go on.
//
//     All of this runs on the service thread, once a pass.

#include "service/http_service.h"

#include "request/http_request.h"

#include <poll.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

namespace {

// Returns: the room of the budget that is free now.
uint64_t free_room() {
    uint64_t used = http_held_body_bytes();
    return http_held_body_budget - std::min(used, http_held_body_budget);
}

// Returns: the number of addresses in `addresses` that hold less than
//     `share` and have a body waiting.
size_t below_share_waiting(const http_service::address_rooms& addresses, uint64_t share) {
    size_t below = 0;
    for (const auto& address : addresses)
        below += address.second.waiting > 0 && address.second.held < share;
    return below;
}

}  // namespace

void http_service::give_room() {
    std::vector<http_request*> waiting;
    for (http_request* request : live_)
        if (request->room_wanted() != 0)
            waiting.push_back(request);
    if (waiting.empty())
        return;
    drop_hung_up(&waiting);
    if (waiting.empty())
        return;

    // The share of each address: the budget split evenly among those
    // that hold room or wait for it.
    address_rooms addresses;
    for (http_request* request : live_)
        if (uint64_t held = request->reading_room())
            addresses[request->peer()].held += held;
    for (http_request* request : waiting)
        ++addresses[request->peer()].waiting;
    const uint64_t share = http_held_body_budget / addresses.size();

    // Turns by address: the rank of a body among those of its address,
    // then its place.
    std::stable_sort(waiting.begin(), waiting.end(), [](const http_request* a, const http_request* b) {
        return a->room_order() < b->room_order();
    });
    std::unordered_map<std::string, size_t> ranks;
    std::vector<std::pair<size_t, http_request*>> turns;
    turns.reserve(waiting.size());
    for (http_request* request : waiting)
        turns.emplace_back(ranks[request->peer()]++, request);
    std::stable_sort(turns.begin(), turns.end(),
                     [](const std::pair<size_t, http_request*>& a, const std::pair<size_t, http_request*>& b) {
                         return a.first < b.first;
                     });
    std::vector<http_request*> order;
    order.reserve(turns.size());
    for (const auto& turn : turns)
        order.push_back(turn.second);

    // One that cannot be given room keeps those behind it waiting, so
    // that small bodies cannot starve a large one; an address at its
    // share is passed over while one below it waits.
    size_t below = below_share_waiting(addresses, share);
    for (size_t i = 0; i < order.size(); ++i) {
        http_request* request = order[i];
        address_rooms::mapped_type& own = addresses[request->peer()];
        if (addresses.size() > 1 && own.held >= share && below > 0)
            continue;
        uint64_t wanted = request->room_wanted();
        bool given = request->take_room();
        // Room is made only for a body looked at for a hang-up in an
        // earlier pass: a client that sent its head and hung up at once
        // may have been read before its end showed.
        if (!given && request->room_passes() > 0) {
            given = (make_body_room(request, &addresses, share) || end_last_waiters(order, i)) &&
                    request->take_room();
            below = below_share_waiting(addresses, share);
        }
        if (!given)
            break;
        bool was_below = own.held < share;
        own.held += wanted;
        --own.waiting;
        below -= was_below && (own.held >= share || own.waiting == 0);
    }
    for (http_request* request : waiting)
        if (request->room_wanted() != 0)
            request->count_room_pass();
}

void http_service::drop_hung_up(std::vector<http_request*>* waiting) {
    // A waiting body is not read, so its client's hang-up shows only
    // here: the socket is asked for the end of the peer's side without
    // taking what it holds.
    std::vector<pollfd> fds;
    std::vector<http_request*> watched;
    for (http_request* request : *waiting)
        if (request->watch_hang_up()) {
            fds.push_back(pollfd{request->socket(), POLLRDHUP, 0});
            watched.push_back(request);
        }
    if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0)
        return;
    for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents != 0)
            watched[i]->drop_if_hung_up(fds[i].revents);
    waiting->erase(std::remove_if(waiting->begin(), waiting->end(),
                                  [](const http_request* request) { return request->room_wanted() == 0; }),
                   waiting->end());
}

bool http_service::make_body_room(http_request* waiter, address_rooms* addresses, uint64_t share) {
    const uint64_t wanted = waiter->room_wanted();
    uint64_t free = free_room();
    if (free >= wanted)
        return true;
    const uint64_t need = wanted - free;

    // The bodies on their way, the newest first: room taken back from
    // them costs the newest bodies of an address first.
    std::vector<http_request*> bodies;
    for (http_request* request : live_)
        if (request->awaiting_body() && request->room_wanted() == 0 && request != waiter)
            bodies.push_back(request);
    std::stable_sort(bodies.begin(), bodies.end(), [](const http_request* a, const http_request* b) {
        return a->room_order() > b->room_order();
    });

    // Room nothing came into yet: beyond the share of an address other
    // than the waiter's, and beyond what a body's pace fills within the
    // patience.
    struct take {
        http_request* request;
        uint64_t over_share;
        uint64_t beyond_pace;
    };
    std::unordered_map<const http_request*, uint64_t> taken;  // what the takes would take of each
    std::unordered_map<std::string, uint64_t> excess;
    for (const auto& address : *addresses)
        if (address.first != waiter->peer() && address.second.held > share)
            excess[address.first] = address.second.held - share;
    std::vector<take> takes;
    uint64_t over_share = 0, beyond_pace = 0;
    for (http_request* request : bodies) {
        uint64_t promised = request->body_promised_bytes();
        if (promised == 0)
            continue;
        take t{request, 0, 0};
        auto beyond = excess.find(request->peer());
        if (beyond != excess.end()) {
            t.over_share = std::min(promised, beyond->second);
            beyond->second -= t.over_share;
        }
        uint64_t kept = request->body_bytes_within(body_rules_.patience);
        uint64_t rest = promised - t.over_share;
        t.beyond_pace = rest > kept ? rest - kept : 0;
        if (t.over_share + t.beyond_pace == 0)
            continue;
        takes.push_back(t);
        taken[request] = t.over_share + t.beyond_pace;
        over_share += t.over_share;
        beyond_pace += t.beyond_pace;
    }

    // A body's claim on what it sent is those bytes times the seconds
    // they take at its pace: a body that keeps little to go but holds a
    // whole body at the floor weighs more than an honest one of any size
    // on an ordinary line.
    struct holder {
        http_request* request;
        uint64_t sent;
        uint64_t seconds;
        double weight;
    };
    const uint64_t fair = uint64_t(body_rules_.patience) * http_body_max;
    std::vector<holder> heavy;
    uint64_t heavy_held = 0;
    for (http_request* request : bodies) {
        uint64_t sent = request->body_sent_bytes();
        uint64_t seconds = request->body_seconds_to_pass();
        if (sent == 0 || seconds == 0 || seconds <= fair / sent)
            continue;
        heavy.push_back(holder{request, sent, seconds, double(sent) * double(seconds)});
        auto planned = taken.find(request);
        heavy_held += request->held_body_bytes() - (planned != taken.end() ? planned->second : 0);
    }
    // Ending bodies or stopping them that cannot make the room together
    // would cut or hold them to no purpose.
    if (over_share + beyond_pace + heavy_held < need)
        return false;

    auto note_taken = [addresses](http_request* request, uint64_t bytes) {
        auto address = addresses->find(request->peer());
        if (address != addresses->end())
            address->second.held -= std::min(address->second.held, bytes);
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const take& t : takes) {
            if (free_room() >= wanted)
                return true;
            uint64_t bytes = pass == 0 ? t.over_share : t.beyond_pace;
            if (bytes != 0)
                note_taken(t.request, t.request->take_back_room(std::min(bytes, wanted - free_room())));
        }
    std::stable_sort(heavy.begin(), heavy.end(), [](const holder& a, const holder& b) { return a.weight > b.weight; });
    for (const holder& body : heavy) {
        if (free_room() >= wanted)
            return true;
        std::string note = "do_io_read: body ended to make room: " + std::to_string(body.sent) + " bytes held, ";
        note += body.seconds == UINT64_MAX ? std::string("nothing came in its last period")
                                           : std::to_string(body.seconds) + " s to pass them at its pace";
        note_taken(body.request, body.request->held_body_bytes());
        body.request->end_body(503, note);
    }
    return free_room() >= wanted;
}

bool http_service::end_last_waiters(const std::vector<http_request*>& order, size_t first) {
    http_request* waiter = order[first];
    // Only when nothing else holds room: a body on its way or a request
    // being answered gives its room back in time.
    uint64_t held_by_waiters = 0;
    for (http_request* request : order)
        if (request->room_wanted() != 0)
            held_by_waiters += request->held_body_bytes();
    if (held_by_waiters < http_held_body_bytes())
        return false;
    uint64_t wanted = waiter->room_wanted();
    for (size_t i = order.size(); i-- > first + 1 && free_room() < wanted;) {
        http_request* last = order[i];
        uint64_t held = last->held_body_bytes();
        if (last->room_wanted() == 0 || held == 0)
            continue;
        last->end_body(503, "do_io_read: body ended to make room: " + std::to_string(held) +
                                " bytes held, waiting for more while all the room was held by bodies that wait");
    }
    return free_room() >= wanted;
}

}  // namespace kiv
