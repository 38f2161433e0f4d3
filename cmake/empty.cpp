// Anchors the framedesk_app archive; its code comes from the app folders.
