// The conformance run on a live simulator, for the window and the console alike: it arms the
// run's faults and queues its bookings through the core, feeds it what the links and the
// findings report, keeps the wire trace's rows as evidence and drives its clock from a timer.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conformance/report.h"
#include "conformance/run.h"
#include "events/eventbus.h"

namespace brixola {

class Simulator;

class ConformanceSession : public QObject, public conformance::Actions {
  Q_OBJECT

 public:
  // How often the run's clock is driven while nothing is observed.
  static constexpr int kTickMs = 50;

  explicit ConformanceSession(Simulator& sim, QObject* parent = nullptr);
  ~ConformanceSession() override;

  // Starts a run for the register type of the current settings; a run still going is
  // aborted first.
  void Start(const conformance::RunOptions& options);
  // Ends a run still going: what is not judged yet is "nicht erreicht" with `why`.
  void Abort(const QString& why);

  bool Running() const { return run_ && !run_->Finished(); }
  // The run going or last ended; nullptr before the first.
  const conformance::Run* Current() const { return run_.get(); }

  // The steps a run would try for the register type of the current settings, in their order.
  std::span<const conformance::PlannedStep> PlannedSteps() const;
  // That register type's protocol in German ("Zeilenprotokoll (STX/ETX/LRC)").
  std::string_view PlannedProtocolTitle() const;

  // The report of the run (JUnit XML) and its summary table.
  std::string ReportXml() const;
  std::string Summary() const;

  // The run's clock: milliseconds of the monotonic clock the events carry, without the time
  // the simulator held its answers back on its own (the settings dialog open): no step's time
  // runs during such a hold, so the hold is never the register's delay. The events and
  // findings reach the run on this clock.
  uint64_t NowMs() const;

 signals:
  void started();
  // A step's verdict or evidence changed.
  void stepChanged(int index);
  void finished(bool allPassed);
  // The settings changed: the planned steps may be others.
  void planChanged();

 private:
  // conformance::Actions: the run's means, through the core
  void ArmFault(Fault f, uint32_t value, FaultAim aim) override;
  std::string QueueBooking(const BookingEntry& entry) override;
  int Quantity(int waiter, int article) const override;

  void OnTick();
  void CheckFinished();
  // A time of the events' clock (microseconds) on the run's clock.
  uint64_t RunUs(uint64_t eventUs) const;

  Simulator& sim_;
  std::unique_ptr<conformance::Run> run_;
  conformance::ReportInfo info_;
  QTimer tick_;
  bool announced_ = true;  // finished() was emitted for the current run
  ScopedSubscription subscription_;
  std::optional<uint64_t> heldSinceUs_;  // a hold under way: when it began (events' clock)
  uint64_t heldTotalUs_ = 0;             // the holds that ended
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brixola
