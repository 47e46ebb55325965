#include "app/StatusReport.h"

#include <cmath>

juce::var StatusReport::toReply() const
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);

    if (plugin.has_value())
    {
        auto* p = new juce::DynamicObject();
        p->setProperty ("name", plugin->name);
        p->setProperty ("path", plugin->path);
        p->setProperty ("id", plugin->id);
        reply->setProperty ("plugin", juce::var (p));
    }
    else
    {
        reply->setProperty ("plugin", juce::var());
    }

    reply->setProperty ("recording", recording);

    if (device.has_value())
    {
        const auto rate = device->sampleRate;
        const auto wholeRate = rate == std::floor (rate) && std::abs (rate) < 1.0e9;

        auto* d = new juce::DynamicObject();
        d->setProperty ("type", device->type);
        d->setProperty ("name", device->name);
        d->setProperty ("sampleRate", wholeRate ? juce::var ((int) rate) : juce::var (rate));
        d->setProperty ("blockSize", device->blockSize);
        reply->setProperty ("device", juce::var (d));
    }
    else
    {
        reply->setProperty ("device", juce::var());
    }

    return juce::var (reply);
}
