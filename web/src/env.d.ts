declare module '*.css';
// Parts of the chart library read ahead of it (components/chartLibrary): their types are the chart library's business.
declare module 'lodash/*';
declare module 'react-smooth';
declare module 'recharts-scale';
