// Unbuffered channels between tasks, and a select over several receives that picks at random
// among the ready ones.
#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <random>
#include <type_traits>
#include <utility>

namespace vell::chan {

// How a value changes hands
// -------------------------
// A channel has no buffer: a value lives either on its sender's stack or in its receiver's
// slot, never in the channel. Each channel keeps, under its own mutex, two queues of parked
// operations: senders waiting for a receiver, and receivers waiting for a sender. At most one
// of the two holds live entries at a time: a sender that finds a parked receiver serves it
// instead of parking, and a receiver that finds a parked sender takes from it instead of
// parking.
//
// Sending. With the channel locked, the sender walks the parked receivers in arrival order and
// tries to serve each. A parked receiver may be a Select parked on several channels at once, so
// another sender on another channel may have served it already; each receiver therefore carries
// a small lock and a "served" flag, and the first sender to set the flag wins: it moves its value
// into the receiver's slot, records which case it served and wakes it. Losing senders skip that
// receiver. A sender that serves no one parks a pointer to its value in the channel's queue and
// sleeps until a receiver marks it taken. Either way Send returns only after a receiver holds the
// value, and the value was moved exactly once, under locks that both sides took.
//
// Receiving (Recv is a Select with one case). The select locks all its channels at once, in
// address order (every select uses the same order, so two selects cannot deadlock; a sender
// holds one channel lock only, then at most one receiver's lock, which is always taken last).
// With all of them held, the set of channels with a parked sender is a consistent snapshot:
// if it is not empty, the select takes from the front sender of one of them and is done, having
// touched one channel only. Otherwise it parks one entry on every channel, all pointing at the
// same receiver, releases the channel locks and sleeps until a sender serves it. Because the
// served flag is set once, at most one channel's sender ever delivers to it. Waking, it locks
// its channels again and removes all its entries, served or not, so no sender can reach the
// receiver after the select has returned; the receiver lives on the select's stack.
//
// Fairness. When several cases are ready at the moment of the snapshot, the case is drawn
// uniformly at random among them, so the order in which cases are written gives no priority
// and a busy channel cannot starve the others. When none is ready, the first sender to arrive
// wins, which is the only fair choice there is. The random engine is per thread, so selects on
// different threads share no mutable state.
//
// The handler of the chosen case runs after every lock is released, so it may itself send or
// receive on any channel, including the ones it selected over.

template <class T>
class Chan;
template <class T, class Handler>
class RecvCase;

namespace detail {

// One blocked receive: a Recv, or a Select parked on each of its channels.
class Receiver {
 public:
  // Runs deliver() and marks the receiver served by caseIndex, unless a sender got there first.
  template <class Deliver>
  bool TryServe(std::size_t caseIndex, Deliver&& deliver) {
    std::lock_guard lock(mu_);
    if (served_) {
      return false;
    }
    deliver();
    served_ = true;
    servedCase_ = caseIndex;
    woken_.notify_one();
    return true;
  }

  // Blocks until a sender has served the receiver; returns the case it served.
  std::size_t AwaitServed() {
    std::unique_lock lock(mu_);
    woken_.wait(lock, [this] { return served_; });
    return servedCase_;
  }

 private:
  std::mutex mu_;
  std::condition_variable woken_;
  bool served_ = false;
  std::size_t servedCase_ = 0;
};

template <class T>
struct ParkedReceiver {
  Receiver* receiver;
  std::size_t caseIndex;
  std::optional<T>* slot;
};

template <class T>
struct ParkedSender {
  explicit ParkedSender(T* parkedValue) : value(parkedValue) {}
  T* value;
  bool taken = false;
  std::condition_variable woken;
};

inline std::mt19937& randomEngine() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return engine;
}

// Holds a set of channel mutexes, each locked once, taken in address order.
template <std::size_t N>
class LockSet {
 public:
  explicit LockSet(std::array<std::mutex*, N> mutexes) : mutexes_(mutexes) {
    std::sort(mutexes_.begin(), mutexes_.end(), std::less<std::mutex*>());
    count_ =
        static_cast<std::size_t>(std::unique(mutexes_.begin(), mutexes_.end()) - mutexes_.begin());
    for (std::size_t i = 0; i < count_; ++i) {
      mutexes_[i]->lock();
    }
  }
  ~LockSet() {
    for (std::size_t i = count_; i-- > 0;) {
      mutexes_[i]->unlock();
    }
  }
  LockSet(const LockSet&) = delete;
  LockSet& operator=(const LockSet&) = delete;

 private:
  std::array<std::mutex*, N> mutexes_;
  std::size_t count_ = 0;
};

// Calls fn on the case at a run-time index.
template <class Fn, class... Cases>
void visitCase(std::size_t index, Fn&& fn, Cases&... cases) {
  std::size_t i = 0;
  ((i++ == index ? fn(cases) : void()), ...);
}

// Waits until one case has its value; returns that case's index. See the essay above.
template <class... Cases>
std::size_t awaitOneCase(Cases&... cases) {
  constexpr std::size_t caseCount = sizeof...(Cases);
  const std::array<std::mutex*, caseCount> mutexes{cases.Mutex()...};
  Receiver receiver;
  {
    LockSet<caseCount> locks(mutexes);
    std::array<std::size_t, caseCount> ready{};
    std::size_t readyCount = 0;
    std::size_t index = 0;
    ((cases.Ready() ? void(ready[readyCount++] = index) : void(), ++index), ...);
    if (readyCount > 0) {
      std::uniform_int_distribution<std::size_t> pick(0, readyCount - 1);
      const std::size_t chosen = ready[pick(randomEngine())];
      visitCase(
          chosen, [](auto& c) { c.TakeFromSender(); }, cases...);
      return chosen;
    }
    index = 0;
    (cases.Park(receiver, index++), ...);
  }
  const std::size_t chosen = receiver.AwaitServed();
  LockSet<caseCount> locks(mutexes);
  (cases.Unpark(), ...);
  return chosen;
}

}  // namespace detail

// An unbuffered channel: every Send waits until a receiver has taken the value. There is no
// close. A channel must outlive every operation on it.
template <class T>
class Chan {
 public:
  Chan() = default;
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  // Returns once a receiver (a Recv or a Select) has taken the value.
  void Send(T value);

  // Blocks until a sender is there; returns its value.
  T Recv();

  // How many senders are parked waiting for a receiver right now. A snapshot for tests and
  // diagnostics: it can only grow until some receiver runs.
  std::size_t WaitingSenders() const {
    std::lock_guard lock(mu_);
    return senders_.size();
  }

 private:
  template <class U, class Handler>
  friend class RecvCase;

  mutable std::mutex mu_;
  std::deque<detail::ParkedSender<T>*> senders_;    // oldest first
  std::list<detail::ParkedReceiver<T>> receivers_;  // oldest first; served ones included
};

// One receive case of a Select: when chosen, its handler gets the value received.
template <class T, class Handler>
class RecvCase {
 public:
  RecvCase(Chan<T>& chan, Handler handler) : chan_(chan), handler_(std::move(handler)) {}
  RecvCase(const RecvCase&) = delete;
  RecvCase& operator=(const RecvCase&) = delete;

  // The steps of a Select; all but Run need Mutex() held.
  std::mutex* Mutex() const { return &chan_.mu_; }
  bool Ready() const { return !chan_.senders_.empty(); }
  void TakeFromSender() {
    detail::ParkedSender<T>* sender = chan_.senders_.front();
    chan_.senders_.pop_front();
    value_.emplace(std::move(*sender->value));
    sender->taken = true;
    sender->woken.notify_one();
  }
  void Park(detail::Receiver& receiver, std::size_t caseIndex) {
    parked_ = chan_.receivers_.insert(chan_.receivers_.end(), {&receiver, caseIndex, &value_});
  }
  void Unpark() { chan_.receivers_.erase(parked_); }
  void Run() { handler_(std::move(*value_)); }

 private:
  Chan<T>& chan_;
  Handler handler_;
  std::optional<T> value_;
  typename std::list<detail::ParkedReceiver<T>>::iterator parked_;
};

// A receive case for Select: OnRecv(numbers, [](int n) { ... }).
template <class T, class Handler>
RecvCase<T, std::decay_t<Handler>> OnRecv(Chan<T>& chan, Handler&& handler) {
  return {chan, std::forward<Handler>(handler)};
}

// Blocks until one of the cases can receive, receives on it and runs its handler. Among cases
// ready at once, each is chosen with equal chance; the order of the cases gives no priority.
template <class... Cases>
void Select(Cases&&... cases) {
  static_assert(sizeof...(Cases) > 0, "Select needs at least one OnRecv case");
  const std::size_t chosen = detail::awaitOneCase(cases...);
  detail::visitCase(
      chosen, [](auto& c) { c.Run(); }, cases...);
}

template <class T>
void Chan<T>::Send(T value) {
  std::unique_lock lock(mu_);
  for (detail::ParkedReceiver<T>& parked : receivers_) {
    const bool served = parked.receiver->TryServe(parked.caseIndex,
                                                  [&] { parked.slot->emplace(std::move(value)); });
    if (served) {
      return;
    }
  }
  detail::ParkedSender<T> me(&value);
  senders_.push_back(&me);
  me.woken.wait(lock, [&me] { return me.taken; });
}

template <class T>
T Chan<T>::Recv() {
  std::optional<T> received;
  Select(OnRecv(*this, [&received](T value) { received.emplace(std::move(value)); }));
  return std::move(*received);
}

}  // namespace vell::chan
