// The base of a sink that decorates another: every event goes on to the
// sink it wraps unless the decorating sink overrides it, so an event added
// to HitSink is forwarded here, in one place.
#pragma once

#include "scan/hit_sink.h"

namespace sorvan {

class ForwardingSink : public HitSink {
public:
    explicit ForwardingSink(HitSink& inner) : inner_(inner) {}

    void beginArea(const PassArea& area) override { inner_.beginArea(area); }
    void finishArea(const PassArea& area) override { inner_.finishArea(area); }
    void hit(const Hit& hit) override { inner_.hit(hit); }
    bool mayDelete(const Deletion& deletion) override { return inner_.mayDelete(deletion); }
    bool notesCopies() const override { return inner_.notesCopies(); }
    const char* copyNote(const Hit& hit) override { return inner_.copyNote(hit); }
    const char* deletionNote() const override { return inner_.deletionNote(); }
    bool wantsMatchOffset() const override { return inner_.wantsMatchOffset(); }
    void deleted(const Deletion& deletion) override { inner_.deleted(deletion); }
    void examined(const Examined& message) override { inner_.examined(message); }
    void passedOver(const PassedOver& what) override { inner_.passedOver(what); }

protected:
    HitSink& inner_;
};

}  // namespace sorvan
