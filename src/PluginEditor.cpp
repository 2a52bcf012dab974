#include "PluginEditor.h"

#include "PluginProcessor.h"

TolvaneEditor::TolvaneEditor (TolvaneProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    setSize (720, 380);
}

TolvaneEditor::~TolvaneEditor() = default;

void TolvaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF141210));
}

void TolvaneEditor::resized() {}
