#include "audio/DeviceOpening.h"

#include <memory>

namespace
{
    /** The two output channels and no input every opening asks for. */
    constexpr int outputChannels = 2;

    juce::String typeTried (juce::AudioDeviceManager& manager)
    {
        if (auto* type = manager.getCurrentDeviceTypeObject())
            return type->getTypeName();

        return {};
    }

    bool isPlaying (juce::AudioDeviceManager& manager)
    {
        auto* device = manager.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && device->isPlaying();
    }
}

// Message thread.
juce::AudioIODeviceType* DeviceOpening::findType (juce::AudioDeviceManager& manager, const juce::String& typeName)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return type;

    return nullptr;
}

// Message thread.
bool DeviceOpening::listsOutput (juce::AudioIODeviceType& type, const juce::String& name)
{
    // JACK's list comes from a short-lived client of the server, which a busy
    // server now and then refuses: the list is then empty, though nothing is
    // gone. A name not seen is looked for once more before it is called unknown.
    for (int scan = 0; scan < 2; ++scan)
    {
        type.scanForDevices();

        if (type.getDeviceNames (false).contains (name))
            return true;
    }

    return false;
}

// Message thread.
juce::String DeviceOpening::open (juce::AudioDeviceManager& manager, const DeviceChoice& choice)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The manager's settings as XML name the type outright: no wait, no
    // default device of the new type opened on the way.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", choice.type);
    setup.setAttribute ("audioOutputDeviceName", choice.name);
    setup.setAttribute ("audioInputDeviceName", juce::String());
    setup.setAttribute ("audioDeviceInChans", "0");
    setup.setAttribute ("audioDeviceOutChans", juce::String::repeatedString ("1", outputChannels));

    if (choice.sampleRate > 0)
        setup.setAttribute ("audioDeviceRate", choice.sampleRate);

    if (choice.blockSize > 0)
        setup.setAttribute ("audioDeviceBufferSize", choice.blockSize);

    auto error = manager.initialise (0, outputChannels, &setup, false);

    if (error.isEmpty() && ! isPlaying (manager))
        error = "The audio device did not start";

    if (error.isNotEmpty())
        manager.closeAudioDevice();

    return error;
}

// Message thread.
juce::String DeviceOpening::openDefault (juce::AudioDeviceManager& manager, std::ostream* report)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto firstError = manager.initialiseWithDefaultDevices (0, outputChannels);

    if (firstError.isEmpty() && isPlaying (manager))
        return {};

    // A type can list a default it cannot open (ALSA configured without a
    // card while a JACK server runs): the other types' defaults may play.
    const auto failedType = typeTried (manager);
    auto lastError = firstError;
    auto lastType = failedType;

    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() == failedType)
            continue;

        type->scanForDevices();
        const auto names = type->getDeviceNames (false);

        if (names.isEmpty())
            continue;

        const auto defaultName = names[juce::jmax (0, type->getDefaultDeviceIndex (false))];

        if (report != nullptr)
            *report << "Default output of " << lastType << " could not be opened ("
                    << (lastError.isEmpty() ? juce::String ("no device") : lastError.replace ("\n", " "))
                    << "); trying " << type->getTypeName() << ": " << defaultName << std::endl;

        lastError = open (manager, { type->getTypeName(), defaultName });

        if (lastError.isEmpty())
            return {};

        lastType = type->getTypeName();
    }

    return firstError.isNotEmpty() ? firstError : lastError;
}

// Message thread.
bool DeviceOpening::canOpen (juce::AudioDeviceManager& manager, const DeviceChoice& choice)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* type = findType (manager, choice.type);

    if (type == nullptr || ! listsOutput (*type, choice.name))
        return false;

    const std::unique_ptr<juce::AudioIODevice> device (type->createDevice (choice.name, {}));

    return device != nullptr
        && device->getOutputChannelNames().size() >= 1
        && ! device->getAvailableSampleRates().isEmpty();
}

// Message thread.
std::vector<DeviceOpening::Offer> DeviceOpening::list (juce::AudioDeviceManager& manager)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* playing = manager.getCurrentAudioDevice();

    if (playing != nullptr && ! (playing->isOpen() && playing->getCurrentSampleRate() > 0))
        playing = nullptr;

    std::vector<Offer> offers;

    for (auto* type : manager.getAvailableDeviceTypes())
    {
        // JACK lists the server's clients again (a short-lived client of its
        // own); ALSA lists its devices once per process and keeps that list.
        // Neither touches the device that plays.
        type->scanForDevices();

        for (const auto& name : type->getDeviceNames (false))
        {
            Offer offer { type->getTypeName(), name, {}, {} };

            // One JACK server: every JACK device runs at its rate and block size.
            const auto sharesPlaying = playing != nullptr && playing->getTypeName() == offer.type
                                    && (playing->getName() == name || offer.type == "JACK");

            if (sharesPlaying)
            {
                offer.sampleRates = playing->getAvailableSampleRates();
                offer.blockSizes = playing->getAvailableBufferSizes();
            }
            else if (const std::unique_ptr<juce::AudioIODevice> device { type->createDevice (name, {}) })
            {
                offer.sampleRates = device->getAvailableSampleRates();
                offer.blockSizes = device->getAvailableBufferSizes();
            }

            offers.push_back (std::move (offer));
        }
    }

    return offers;
}
