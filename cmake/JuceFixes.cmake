# Repairs to the JUCE plug-in client that the installed JUCE needs; filled in as they are added.
function(tvt_apply_juce_fixes target)
endfunction()
