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

    reply->setProperty ("device", describe (device));
    reply->setProperty ("chosenDevice", describe (chosenDevice));

    return juce::var (reply);
}

juce::var StatusReport::describe (const std::optional<Device>& device)
{
    if (! device.has_value())
        return {};

    auto* d = new juce::DynamicObject();
    d->setProperty ("type", device->type);
    d->setProperty ("name", device->name);
    d->setProperty ("sampleRate", rate (device->sampleRate));
    d->setProperty ("blockSize", device->blockSize);
    return juce::var (d);
}

juce::var StatusReport::rate (double sampleRate)
{
    const auto whole = sampleRate == std::floor (sampleRate) && std::abs (sampleRate) < 1.0e9;
    return whole ? juce::var ((int) sampleRate) : juce::var (sampleRate);
}
