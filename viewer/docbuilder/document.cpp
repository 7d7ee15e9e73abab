// Placeholder until the document builder lands.
