#pragma once
#include "UnitReplyParser.h"
#include "records/Types.h"

class IUnitCommandLink;

// What a line's port engine needs of a unit found on its line. The engine
// owns its units, asks them in turn for samples, hands each valid reply to
// the unit asked, and reaches the channels' step engines through the three
// channel steps. Every call comes from the engine's tick or read step, under
// the engine lock.
class ILineUnit {
public:
    virtual ~ILineUnit() = default;

    // Bus address as sent on the wire (the operator sees it plus one).
    virtual u8 GetAddress() const = 0;
    // The detail version when the unit reported one, else its version byte.
    virtual u32 FirmwareVersion() const = 0;
    // The unit's last sample request failed (sent with the next request).
    virtual bool IsSampleFailed() const = 0;

    // The detail version text is still to be asked (and retries remain).
    virtual bool CanGetDetailVersion() = 0;
    virtual void SetXwjDetailVersion(const st_UnitDetailVersion& version) = 0;
    // Spends one retry of the detail version request; the retries left.
    virtual int DecGetXwjVerCount() = 0;

    virtual bool HasRunningChl() const = 0;
    virtual bool IsChlRunning(int chl) const = 0;
    // A valid sample reply of this unit.
    virtual void UpdateSample(const st_UnitSample& sample) = 0;
    // The sample request was not answered validly.
    virtual void OnSampleFail() = 0;

    // The unit acknowledged a step command / a stop command of a channel.
    virtual void OnStepAck(int chl) = 0;
    virtual void OnStopAck(int chl) = 0;

    // The running channels' periodic work. `turn`: the unit's turn for its
    // second's work (timed records, flushes, copies); without it only the
    // work a reply, step or acknowledgement asked for since.
    virtual void OnTick(bool turn) = 0;
    // The control walk may have something to do for one of its channels;
    // false lets the walk pass over the unit.
    virtual bool WantsControl() const { return true; }
    // Saves the unit's status file.
    virtual void SaveStatus() = 0;
    // A save that may wait a while: the periodic one.
    virtual void SaveStatusLater() { SaveStatus(); }

    // The channel steps: each returns true when the channel sent a command
    // through `link` (the request is then outstanding until the unit
    // acknowledges it or it times out). `unitIndex` is the unit's index in
    // the engine's list, which the command frames need.
    virtual bool ChannelNextStep(IUnitCommandLink& link, int unitIndex, int chl) = 0;
    virtual bool ChannelCheckStop(IUnitCommandLink& link, int unitIndex, int chl) = 0;
    virtual bool ChannelCanStartup(IUnitCommandLink& link, int unitIndex, int chl) = 0;
};
