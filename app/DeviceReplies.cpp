#include "app/DeviceReplies.h"

std::optional<StatusReport::Device> DeviceReplies::reported (const std::optional<DeviceChoice>& device)
{
    if (! device.has_value())
        return std::nullopt;

    return StatusReport::Device { device->type, device->name, device->sampleRate, device->blockSize };
}

juce::var DeviceReplies::list (const std::vector<DeviceOpening::Offer>& offers,
                               const std::optional<DeviceChoice>& current,
                               const std::optional<DeviceChoice>& chosen)
{
    juce::Array<juce::var> devices;

    for (const auto& offer : offers)
    {
        juce::Array<juce::var> rates, sizes;

        for (auto rate : offer.sampleRates)
            rates.add (StatusReport::rate (rate));

        for (auto size : offer.blockSizes)
            sizes.add (size);

        auto* d = new juce::DynamicObject();
        d->setProperty ("type", offer.type);
        d->setProperty ("name", offer.name);
        d->setProperty ("sampleRates", rates);
        d->setProperty ("blockSizes", sizes);
        devices.add (juce::var (d));
    }

    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("devices", devices);
    reply->setProperty ("current", StatusReport::describe (reported (current)));
    reply->setProperty ("chosen", StatusReport::describe (reported (chosen)));
    return juce::var (reply);
}

juce::var DeviceReplies::switched (const DeviceChoice& device)
{
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("device", StatusReport::describe (reported (device)));
    return juce::var (reply);
}
